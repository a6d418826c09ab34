# The real tarnwick-tray following the stand-in agent, on a private X server and D-Bus session.
if(TARGET tarnwick-tray)
  add_test(NAME live_tray_smoke
           COMMAND ${TARNWICK_WITH_DESKTOP}
                   bash ${CMAKE_CURRENT_LIST_DIR}/live_tray_smoke.sh
                   $<TARGET_FILE:tarnwick-tray> ${PROJECT_SOURCE_DIR}/tests/agent/tarnwick.mjs)
  set_tests_properties(live_tray_smoke PROPERTIES TIMEOUT 300 LABELS gtk_smoke)
endif()
