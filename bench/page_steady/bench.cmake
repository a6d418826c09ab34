# The manager window's steady cost in the real tray, per view, focused with motion on and off and
# in the background, beside a static page in the same window, on a private desktop. Prints
# figures; not a test. Run: cmake --build <dir> --target bench_page_steady
# (TARNWICK_BENCH_PAGE_SECONDS sets each measured interval; TARNWICK_BENCH_REFERENCE_TRAY in the
# environment names another build's tarnwick-tray to measure beside ours).
if(TARGET tarnwick-tray AND TARGET gtk_storage_probe)
  include(${PROJECT_SOURCE_DIR}/tests/smoke/x_windows/x_windows.cmake)
  include(${PROJECT_SOURCE_DIR}/tests/smoke/desktop_standins/desktop_standins.cmake)

  set(TARNWICK_BENCH_PAGE_SECONDS 20 CACHE STRING "Seconds each page benchmark phase measures")
  add_executable(bench_page_static_window ${CMAKE_CURRENT_LIST_DIR}/static_window.cpp)
  target_link_libraries(bench_page_static_window PRIVATE tarnwick_shell_gtk tarnwick_config)
  tarnwick_use_window_program(bench_page_static_window)
  add_custom_target(bench_page_steady
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/smoke/with_desktop.sh
            --standins $<TARGET_FILE:desktop_standins>
            bash ${CMAKE_CURRENT_LIST_DIR}/run_page_steady.sh
            $<TARGET_FILE:tarnwick-tray> $<TARGET_FILE:bench_page_static_window>
            ${PROJECT_SOURCE_DIR}/tests/agent/tarnwick.mjs $<TARGET_FILE:gtk_storage_probe>
            $<TARGET_FILE:x_click> $<TARGET_FILE:x_focus> $<TARGET_FILE:x_repaints>
            ${TARNWICK_BENCH_PAGE_SECONDS}
    DEPENDS tarnwick-tray desktop_standins bench_page_static_window gtk_storage_probe x_click x_focus x_repaints
    USES_TERMINAL
    COMMENT "manager window steady-cost benchmark")
endif()
