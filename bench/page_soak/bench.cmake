# The manager window left open beside a busy agent: the memory and CPU of the tray's processes
# over a long run, with the slope of its second half, on a private desktop. Prints figures; not a
# test. Run: cmake --build <dir> --target bench_page_soak (TARNWICK_BENCH_SOAK_MINUTES,
# TARNWICK_BENCH_SOAK_VIEW: overview, sessions, ports or logs; TARNWICK_BENCH_SOAK_WINDOW: focused
# or background, another window having the focus). Views change through x_click.
if(TARGET tarnwick-tray AND TARGET gtk_storage_probe)
  include(${PROJECT_SOURCE_DIR}/tests/smoke/x_windows/x_windows.cmake)
  include(${PROJECT_SOURCE_DIR}/tests/smoke/desktop_standins/desktop_standins.cmake)
  set(TARNWICK_BENCH_SOAK_MINUTES 40 CACHE STRING "Minutes the page soak runs")
  set(TARNWICK_BENCH_SOAK_VIEW overview CACHE STRING "View the page soak keeps open")
  set(TARNWICK_BENCH_SOAK_WINDOW focused CACHE STRING "The soaked window focused or in the background")
  add_custom_target(bench_page_soak
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/smoke/with_desktop.sh
            --standins $<TARGET_FILE:desktop_standins>
            bash ${CMAKE_CURRENT_LIST_DIR}/run_page_soak.sh
            $<TARGET_FILE:tarnwick-tray> ${PROJECT_SOURCE_DIR}/tests/agent/tarnwick.mjs
            $<TARGET_FILE:gtk_storage_probe> $<TARGET_FILE:x_click> $<TARGET_FILE:x_focus>
            ${TARNWICK_BENCH_SOAK_MINUTES} ${TARNWICK_BENCH_SOAK_VIEW} on ${TARNWICK_BENCH_SOAK_WINDOW}
    DEPENDS tarnwick-tray desktop_standins gtk_storage_probe x_click x_focus
    USES_TERMINAL
    COMMENT "manager window soak beside a busy agent")
endif()
