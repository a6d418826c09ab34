# The install rules and the Debian package (packaging/): an install into a temporary DESTDIR,
# validated and then started from another folder on a private desktop; and the package CPack
# makes from the same build, with its file list and lintian's verdict.
if(TARGET tarnwick-tray)
  set(_packaging ${CMAKE_CURRENT_LIST_DIR})
  include(${PROJECT_SOURCE_DIR}/tests/smoke/desktop_standins/desktop_standins.cmake)
  add_test(NAME install_moved_prefix
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/smoke/with_desktop.sh
                   --standins $<TARGET_FILE:desktop_standins>
                   bash ${_packaging}/install_test.sh ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR}/tests/agent/tarnwick.mjs ${PROJECT_VERSION})
  set_tests_properties(install_moved_prefix PROPERTIES TIMEOUT 300 LABELS gtk_smoke)

  # Packs the programs this build made, so it costs no release build of its own; it runs no C++
  # of ours, so the sanitize suite leaves it out.
  add_test(NAME debian_package
           COMMAND bash ${_packaging}/package_test.sh ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR}
                   ${PROJECT_VERSION})
  set_tests_properties(debian_package PROPERTIES TIMEOUT 300 LABELS package)
endif()
