# How long the manager window takes to open from the tray's menu and from a second launch, beside
# a bare web view window started fresh, and the memory at rest after; on a private desktop. Prints
# figures; not a test. Run: cmake --build <dir> --target bench_window_open
# (TARNWICK_BENCH_WINDOW_OPENS sets the opens a row, TARNWICK_BENCH_MENU_OPEN_MS how long the menu
# shows before its item is chosen; TARNWICK_BENCH_REFERENCE_TRAY in the environment names another
# build's tarnwick-tray to measure beside ours).
if(TARGET tarnwick-tray AND TARGET gtk_storage_probe)
  include(${PROJECT_SOURCE_DIR}/tests/smoke/x_windows/x_windows.cmake)
  include(${PROJECT_SOURCE_DIR}/tests/smoke/desktop_standins/desktop_standins.cmake)
  set(TARNWICK_BENCH_WINDOW_OPENS 6 CACHE STRING "Opens a row of the window opening benchmark")
  set(TARNWICK_BENCH_MENU_OPEN_MS 300 CACHE STRING "Milliseconds the tray's menu shows before a choice")
  pkg_check_modules(BENCH_WINDOW_OPEN REQUIRED IMPORTED_TARGET x11 gio-2.0 gtk+-3.0 webkit2gtk-4.1)
  add_executable(bench_window_open_watch ${CMAKE_CURRENT_LIST_DIR}/open_watch.cpp)
  target_link_libraries(bench_window_open_watch PRIVATE PkgConfig::BENCH_WINDOW_OPEN)
  add_executable(bench_window_open_bare ${CMAKE_CURRENT_LIST_DIR}/bare_window.cpp)
  target_link_libraries(bench_window_open_bare PRIVATE PkgConfig::BENCH_WINDOW_OPEN)
  add_custom_target(bench_window_open
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/smoke/with_desktop.sh
            --standins $<TARGET_FILE:desktop_standins>
            bash ${CMAKE_CURRENT_LIST_DIR}/run_window_open.sh
            $<TARGET_FILE:tarnwick-tray> $<TARGET_FILE:bench_window_open_watch>
            $<TARGET_FILE:bench_window_open_bare> ${PROJECT_SOURCE_DIR}/tests/agent/tarnwick.mjs
            $<TARGET_FILE:gtk_storage_probe> $<TARGET_FILE:x_close_window>
            ${TARNWICK_BENCH_WINDOW_OPENS} ${TARNWICK_BENCH_MENU_OPEN_MS}
    DEPENDS tarnwick-tray desktop_standins bench_window_open_watch bench_window_open_bare
            gtk_storage_probe x_close_window
    USES_TERMINAL
    COMMENT "manager window opening benchmark")
endif()
