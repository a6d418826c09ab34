# The install rules and the build's configuration (packaging/, cmake/): an install into a
# temporary DESTDIR, validated and then started from another folder on a private desktop; one
# whose programs are replaced, then removed, under a running tray; and the configurations the
# build refuses. The Debian package is checked where it is made, by
# scripts/package.sh (package_test.sh), since it is built without the test variables this build's
# tests need.
if(TARGET tarnwick-tray)
  set(_packaging ${CMAKE_CURRENT_LIST_DIR})
  include(${PROJECT_SOURCE_DIR}/tests/smoke/desktop_standins/desktop_standins.cmake)
  add_test(NAME install_moved_prefix
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/smoke/with_desktop.sh
                   --standins $<TARGET_FILE:desktop_standins>
                   bash ${_packaging}/install_test.sh ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR}/tests/agent/tarnwick.mjs ${PROJECT_VERSION}
                   ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBEXECDIR}/tarnwick)
  set_tests_properties(install_moved_prefix PROPERTIES TIMEOUT 300 LABELS gtk_smoke)

  # Configures the sources afresh, so it runs no C++ of ours and the sanitize suite leaves it out.
  add_test(NAME configure_refusals
           COMMAND bash ${_packaging}/configure_refusals.sh ${CMAKE_COMMAND} ${PROJECT_SOURCE_DIR})
  set_tests_properties(configure_refusals PROPERTIES TIMEOUT 300 LABELS package)

  # The programs replaced by rename under a running tray, then removed.
  add_test(NAME upgrade_under_running_tray
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/smoke/with_desktop.sh
                   --standins $<TARGET_FILE:desktop_standins>
                   bash ${_packaging}/upgrade_test.sh ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR}/tests/agent/tarnwick.mjs $<TARGET_FILE:x_close_window>
                   ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBEXECDIR}/tarnwick)
  set_tests_properties(upgrade_under_running_tray PROPERTIES TIMEOUT 300 LABELS gtk_smoke)
endif()
