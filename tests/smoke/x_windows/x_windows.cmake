# Acting on the private desktop's windows as a user would, for the desktop scripts, the page
# bridge test and the benchmarks: the library, x_close_window, x_click, x_focus, x_repaints and
# x_first_frames.
include_guard(GLOBAL)
pkg_check_modules(TW_X_WINDOWS REQUIRED IMPORTED_TARGET x11 xtst xdamage)
add_library(tw_x_windows STATIC ${CMAKE_CURRENT_LIST_DIR}/x_windows.cpp)
target_include_directories(tw_x_windows PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tw_x_windows PUBLIC tarnwick_common PRIVATE PkgConfig::TW_X_WINDOWS)
add_executable(x_close_window ${CMAKE_CURRENT_LIST_DIR}/x_close_window.cpp)
target_link_libraries(x_close_window PRIVATE tw_x_windows)
add_executable(x_click ${CMAKE_CURRENT_LIST_DIR}/x_click.cpp)
target_link_libraries(x_click PRIVATE tw_x_windows)
add_executable(x_focus ${CMAKE_CURRENT_LIST_DIR}/x_focus.cpp)
target_link_libraries(x_focus PRIVATE tw_x_windows)
add_executable(x_repaints ${CMAKE_CURRENT_LIST_DIR}/x_repaints.cpp)
target_link_libraries(x_repaints PRIVATE tw_x_windows)
add_executable(x_first_frames ${CMAKE_CURRENT_LIST_DIR}/x_first_frames.cpp)
target_link_libraries(x_first_frames PRIVATE tw_x_windows)
