# The window closer of the desktop scripts (the smoke tests and the tray benchmark).
include_guard(GLOBAL)
pkg_check_modules(SMOKE_X11 REQUIRED IMPORTED_TARGET x11)
add_executable(x_close_window ${CMAKE_CURRENT_LIST_DIR}/x_close_window.cpp)
target_link_libraries(x_close_window PRIVATE PkgConfig::SMOKE_X11)
