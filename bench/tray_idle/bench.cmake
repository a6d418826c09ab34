# The tray's idle and window cost beside a minimal GTK tray icon, on a private desktop, with the
# window process's own figures (killed, opened twenty times, with and without GL, the bridge
# through both processes). Prints figures; not a test. Run: cmake --build <dir> --target
# bench_tray_idle (TARNWICK_BENCH_TRAY_IDLE_SECONDS sets each measured interval; the environment's
# TARNWICK_BENCH_REFERENCE_TRAY names another build's tarnwick-tray to measure beside ours).
if(TARGET tarnwick-tray)
  include(${PROJECT_SOURCE_DIR}/tests/smoke/x_windows/x_windows.cmake)
  include(${PROJECT_SOURCE_DIR}/tests/smoke/desktop_standins/desktop_standins.cmake)
  set(TARNWICK_BENCH_TRAY_IDLE_SECONDS 60 CACHE STRING "Seconds each tray benchmark phase measures")
  pkg_check_modules(BENCH_MINIMAL_TRAY REQUIRED IMPORTED_TARGET gtk+-3.0 ayatana-appindicator3-0.1)
  add_executable(bench_tray_idle_minimal ${CMAKE_CURRENT_LIST_DIR}/minimal_tray.cpp)
  target_link_libraries(bench_tray_idle_minimal PRIVATE PkgConfig::BENCH_MINIMAL_TRAY)
  # It finds the web processes as the window program does (that file is free of the engine).
  add_executable(bench_bridge_probe ${CMAKE_CURRENT_LIST_DIR}/bridge_probe.cpp
                 ${PROJECT_SOURCE_DIR}/src/bin/tarnwick-tray-window/web_process_memory.cpp
                 ${PROJECT_SOURCE_DIR}/src/bin/tarnwick-tray-window/child_processes.cpp)
  target_link_libraries(bench_bridge_probe PRIVATE tarnwick_shell_gtk tarnwick_core)
  tarnwick_use_window_program(bench_bridge_probe)
  add_custom_target(bench_tray_idle
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/smoke/with_desktop.sh
            --standins $<TARGET_FILE:desktop_standins>
            bash ${CMAKE_CURRENT_LIST_DIR}/run_tray_idle.sh
            $<TARGET_FILE:tarnwick-tray> $<TARGET_FILE:bench_tray_idle_minimal>
            ${PROJECT_SOURCE_DIR}/tests/agent/tarnwick.mjs $<TARGET_FILE:x_close_window>
            $<TARGET_FILE:bench_bridge_probe> ${TARNWICK_BENCH_TRAY_IDLE_SECONDS}
    DEPENDS tarnwick-tray desktop_standins bench_tray_idle_minimal x_close_window bench_bridge_probe
    USES_TERMINAL
    COMMENT "tarnwick-tray idle and window benchmark")
endif()
