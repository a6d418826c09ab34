# The install rules, the Debian package and the build's configuration (packaging/, cmake/): an
# install into a temporary DESTDIR, validated and then started from another folder on a private
# desktop; the package CPack makes from the same build, with its file list and lintian's verdict;
# and the configurations the build refuses.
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

  # Packs the programs this build made, so it costs no release build of its own; it runs no C++
  # of ours, so the sanitize suite leaves it out.
  add_test(NAME debian_package
           COMMAND bash ${_packaging}/package_test.sh ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR}
                   ${PROJECT_VERSION})
  set_tests_properties(debian_package PROPERTIES TIMEOUT 300 LABELS package)
endif()
