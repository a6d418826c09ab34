# The GTK backend: unit tests of its window-system-free pieces, the framing of the window socket,
# the page bridge in the real window process, and the smoke tests of the real tarnwick-tray. The
# ones with windows run on a private X server and D-Bus session (with_desktop.sh).
if(TARGET tarnwick_shell_gtk)
  set(_smoke ${CMAKE_CURRENT_LIST_DIR})
  include(${_smoke}/x_windows/x_windows.cmake)
  include(${_smoke}/desktop_standins/desktop_standins.cmake)
  # A private desktop with a tray area and a notification server (tests/smoke_live uses it too).
  set(TARNWICK_WITH_DESKTOP bash ${_smoke}/with_desktop.sh --standins $<TARGET_FILE:desktop_standins>)

  file(GLOB _gtk_unit_sources CONFIGURE_DEPENDS ${_smoke}/units/*.cpp)
  # The window program's URL spaces and its count of a page's crashes are tested here too: both
  # are pure.
  add_executable(gtk_backend_units ${_gtk_unit_sources}
                 ${PROJECT_SOURCE_DIR}/src/bin/tarnwick-tray-window/app_urls.cpp
                 ${PROJECT_SOURCE_DIR}/src/bin/tarnwick-tray-window/page_crashes.cpp)
  target_link_libraries(gtk_backend_units PRIVATE
    tarnwick_shell_gtk tarnwick_test_support smoke_probe_run GTest::gmock_main)
  # Where the install rules put the window program, below the prefix.
  file(RELATIVE_PATH _window_program_dir ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBEXECDIR}/tarnwick)
  target_compile_definitions(gtk_backend_units PRIVATE
    TARNWICK_INSTALLED_WINDOW_PROGRAM_DIR="${_window_program_dir}")
  tarnwick_discover_gtests(gtk_backend_units)

  # The smoke programs' shared headers: how a web-view probe ends (probe_run.h), waiting on the
  # main context (pump_until.h).
  add_library(smoke_probe_run INTERFACE)
  target_include_directories(smoke_probe_run INTERFACE ${_smoke})

  # The tray's side of the window socket against a window process that misbehaves (the test
  # program plays it); no display needed.
  add_executable(gtk_window_framing ${_smoke}/window_framing/window_framing_test.cpp)
  target_link_libraries(gtk_window_framing PRIVATE tarnwick_shell_gtk smoke_probe_run GTest::gtest)
  add_test(NAME gtk_window_framing COMMAND gtk_window_framing)
  set_tests_properties(gtk_window_framing PROPERTIES TIMEOUT 120 LABELS gtk_backend_units)

  add_executable(gtk_page_bridge ${_smoke}/page_bridge/page_bridge_test.cpp)
  target_link_libraries(gtk_page_bridge PRIVATE
    tarnwick_shell_gtk tarnwick_config smoke_probe_run tw_x_windows GTest::gmock_main)
  tarnwick_use_window_program(gtk_page_bridge)
  target_compile_definitions(gtk_page_bridge PRIVATE
    TARNWICK_X_CLOSE_WINDOW="$<TARGET_FILE:x_close_window>")
  add_dependencies(gtk_page_bridge x_close_window)
  add_test(NAME gtk_page_bridge
           COMMAND ${TARNWICK_WITH_DESKTOP} $<TARGET_FILE:gtk_page_bridge>)
  # GTK and WebKit keep their singletons until the process ends; that is no leak of ours.
  set_tests_properties(gtk_page_bridge PROPERTIES TIMEOUT 240 LABELS gtk_smoke
                       ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

  add_executable(gtk_page_appearance ${_smoke}/page_appearance/page_appearance_test.cpp)
  target_link_libraries(gtk_page_appearance PRIVATE tarnwick_shell_gtk tarnwick_config
                        smoke_probe_run GTest::gmock_main)
  tarnwick_use_window_program(gtk_page_appearance)
  add_test(NAME gtk_page_appearance
           COMMAND ${TARNWICK_WITH_DESKTOP} $<TARGET_FILE:gtk_page_appearance>)
  set_tests_properties(gtk_page_appearance PROPERTIES TIMEOUT 240 LABELS gtk_smoke
                       ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

  # The real tray's script in three parts that run side by side, each with a few minutes of room
  # for the sanitizers on a machine busy with other builds and suites.
  foreach(_part first-starts running odd-starts)
    add_test(NAME gtk_tray_smoke_${_part}
             COMMAND ${TARNWICK_WITH_DESKTOP} bash ${_smoke}/tray_smoke.sh
                     $<TARGET_FILE:tarnwick-tray> ${PROJECT_SOURCE_DIR}/tests/agent/tarnwick.mjs
                     $<TARGET_FILE:x_close_window> ${_part} $<TARGET_FILE:odd_start>)
    set_tests_properties(gtk_tray_smoke_${_part} PROPERTIES TIMEOUT 300 LABELS gtk_smoke)
  endforeach()

  # The link commands over the real shell while the desktop answers late; the program is its own
  # stand-in browser and portal, which the private session bus starts.
  add_executable(gtk_url_launch ${_smoke}/url_launch/url_launch_test.cpp)
  target_link_libraries(gtk_url_launch PRIVATE tarnwick_shell_gtk tarnwick_test_support tw_x_windows
                        GTest::gtest)
  tarnwick_use_window_program(gtk_url_launch)
  add_test(NAME gtk_url_launch_browser
           COMMAND bash ${_smoke}/with_desktop.sh $<TARGET_FILE:gtk_url_launch>)
  add_test(NAME gtk_url_launch_portal
           COMMAND bash ${_smoke}/with_desktop.sh $<TARGET_FILE:gtk_url_launch> --portal-desktop)
  set_tests_properties(gtk_url_launch_browser gtk_url_launch_portal PROPERTIES TIMEOUT 240
                       LABELS gtk_smoke ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

  # The notifications' thread against the stand-in server, with a preloaded library watching the
  # threads that make and release libnotify's notifications and failing thread starts on request.
  pkg_check_modules(TW_PRELOAD_GOBJECT REQUIRED IMPORTED_TARGET gobject-2.0)
  tarnwick_preload(notification_threads PkgConfig::TW_PRELOAD_GOBJECT)
  add_executable(gtk_notifier ${_smoke}/notifier/notifier_test.cpp)
  target_link_libraries(gtk_notifier PRIVATE tarnwick_shell_gtk tarnwick_test_support
                        smoke_probe_run GTest::gmock_main)
  tarnwick_use_preload(gtk_notifier notification_threads TARNWICK_NOTIFICATION_THREADS)
  add_test(NAME gtk_notifier COMMAND ${TARNWICK_WITH_DESKTOP} $<TARGET_FILE:gtk_notifier>)
  # libnotify and GDBus keep their singletons until the process ends.
  set_tests_properties(gtk_notifier PROPERTIES TIMEOUT 240 LABELS gtk_smoke
                       ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

  # The tray icon's bus side against a watcher the test plays, with a preloaded library answering
  # AppIndicator's own bus connection late. A bare desktop: no stand-in watcher.
  pkg_check_modules(TW_PRELOAD_GIO REQUIRED IMPORTED_TARGET gio-2.0)
  tarnwick_preload(late_indicator_bus PkgConfig::TW_PRELOAD_GIO)
  add_executable(gtk_status_item ${_smoke}/status_item/status_item_test.cpp)
  target_link_libraries(gtk_status_item PRIVATE tarnwick_shell_gtk tarnwick_test_support
                        smoke_probe_run GTest::gtest_main)
  tarnwick_use_preload(gtk_status_item late_indicator_bus TARNWICK_LATE_INDICATOR_BUS)
  add_test(NAME gtk_status_item COMMAND bash ${_smoke}/with_desktop.sh $<TARGET_FILE:gtk_status_item>)
  # GTK and GDBus keep their singletons until the process ends.
  set_tests_properties(gtk_status_item PROPERTIES TIMEOUT 240 LABELS gtk_smoke
                       ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

  # The tray's notifications read off the session bus; the one for a desktop without a tray area
  # runs on a desktop whose stand-ins leave that out.
  foreach(_part notifications no-tray-area window-fails)
    set(_desktop ${TARNWICK_WITH_DESKTOP})
    if(_part STREQUAL "no-tray-area")
      list(APPEND _desktop --no-tray-area)
    endif()
    add_test(NAME gtk_desktop_notices_${_part}
             COMMAND ${_desktop} bash ${_smoke}/desktop_notices.sh $<TARGET_FILE:tarnwick-tray>
                     ${PROJECT_SOURCE_DIR}/tests/agent/tarnwick.mjs ${_part})
    set_tests_properties(gtk_desktop_notices_${_part} PROPERTIES TIMEOUT 300 LABELS gtk_smoke)
  endforeach()

  # The web engine: its sandbox, where it cannot start, and a web process that is killed.
  foreach(_part sandboxed without-sandbox crashes)
    add_test(NAME gtk_web_engine_${_part}
             COMMAND ${TARNWICK_WITH_DESKTOP} bash ${_smoke}/web_engine_smoke.sh
                     $<TARGET_FILE:tarnwick-tray> ${PROJECT_SOURCE_DIR}/tests/agent/tarnwick.mjs
                     $<TARGET_FILE:gtk_storage_probe> $<TARGET_FILE:x_click> ${_part})
    set_tests_properties(gtk_web_engine_${_part} PROPERTIES TIMEOUT 300 LABELS gtk_smoke
                         SKIP_RETURN_CODE 77 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  endforeach()

  add_executable(gtk_storage_probe ${_smoke}/page_storage/storage_probe.cpp)
  target_link_libraries(gtk_storage_probe PRIVATE
    tarnwick_shell_gtk tarnwick_config smoke_probe_run tw_x_windows)
  tarnwick_use_window_program(gtk_storage_probe)
  add_test(NAME gtk_page_storage
           COMMAND ${TARNWICK_WITH_DESKTOP} bash ${_smoke}/page_storage.sh
                   $<TARGET_FILE:gtk_storage_probe>)
  set_tests_properties(gtk_page_storage PROPERTIES TIMEOUT 300 LABELS gtk_smoke
                       ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  add_test(NAME gtk_page_smoke
           COMMAND ${TARNWICK_WITH_DESKTOP} bash ${_smoke}/page_smoke.sh
                   $<TARGET_FILE:tarnwick-tray> ${PROJECT_SOURCE_DIR}/tests/agent/tarnwick.mjs
                   $<TARGET_FILE:gtk_storage_probe> $<TARGET_FILE:x_focus>
                   $<TARGET_FILE:x_close_window> $<TARGET_FILE:x_first_frames>
                   $<TARGET_FILE:x_click>)
  # Many steps one after another: a few minutes with the sanitizers on a busy machine. The storage
  # probe is a web-view program too: GTK's and fontconfig's process-long allocations.
  set_tests_properties(gtk_page_smoke PROPERTIES TIMEOUT 600 LABELS gtk_smoke
                       ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  # The fresh page's script in three parts that run side by side.
  foreach(_part background focused no-loop)
    add_test(NAME gtk_fresh_page_smoke_${_part}
             COMMAND ${TARNWICK_WITH_DESKTOP} bash ${_smoke}/fresh_page_smoke.sh
                     $<TARGET_FILE:tarnwick-tray> ${PROJECT_SOURCE_DIR}/tests/agent/tarnwick.mjs
                     $<TARGET_FILE:gtk_storage_probe> $<TARGET_FILE:x_focus>
                     $<TARGET_FILE:x_click> $<TARGET_FILE:x_key> ${_part})
    set_tests_properties(gtk_fresh_page_smoke_${_part} PROPERTIES TIMEOUT 300 LABELS gtk_smoke
                         ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  endforeach()
  add_test(NAME gtk_prepared_window_smoke
           COMMAND ${TARNWICK_WITH_DESKTOP} bash ${_smoke}/prepared_window_smoke.sh
                   $<TARGET_FILE:tarnwick-tray> ${PROJECT_SOURCE_DIR}/tests/agent/tarnwick.mjs
                   $<TARGET_FILE:x_close_window>)
  set_tests_properties(gtk_prepared_window_smoke PROPERTIES TIMEOUT 300 LABELS gtk_smoke)
endif()
