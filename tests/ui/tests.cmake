# The manager page's browser tests and the page host they drive.
include(${CMAKE_CURRENT_LIST_DIR}/host/host.cmake)

# The manager page in headless Chromium (playwright-core from node_modules). Each *.test.mjs is one
# CTest test run by node's own test runner: scripted/ behind a scripted bridge, real/ behind the
# page host and the stand-in agent. A file's tests run one after another: keep a file to what runs
# in well under two minutes on a busy machine, and split it by theme when it grows past that.
add_executable(tarnwick-ui-assets ${CMAKE_CURRENT_LIST_DIR}/assets/ui_assets.cpp)
target_link_libraries(tarnwick-ui-assets PRIVATE tarnwick_config nlohmann_json::nlohmann_json)

find_program(NODE node)
# The headless shell is the same engine without the browser's own interface: less than half the
# CPU of a headless chromium, which counts when the whole suite runs on a busy machine.
find_program(CHROMIUM NAMES chromium-headless-shell chromium)
if(NODE AND CHROMIUM AND EXISTS ${PROJECT_SOURCE_DIR}/node_modules/playwright-core)
  set(_ui_env
      TARNWICK_UI_ASSETS=$<TARGET_FILE:tarnwick-ui-assets>
      TARNWICK_CHROMIUM=${CHROMIUM}
      TARNWICK_PAGE_HOST=$<$<TARGET_EXISTS:tarnwick-page-host>:$<TARGET_FILE:tarnwick-page-host>>)
  foreach(layer scripted real)
    file(GLOB _ui_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${layer}/*.test.mjs)
    foreach(file ${_ui_tests})
      get_filename_component(_name ${file} NAME_WE)
      add_test(NAME ui_${layer}_${_name}
               COMMAND ${NODE} --test --test-reporter=spec ${file})
      set(_labels ui ui_${layer})
      # Behind the scripted bridge only the page runs, in Chromium, and the asset tool once: no C++
      # of ours for the sanitizers to watch, so the sanitize stage leaves these out.
      if(layer STREQUAL "scripted")
        list(APPEND _labels page_only)
      endif()
      set_tests_properties(ui_${layer}_${_name} PROPERTIES
                           TIMEOUT 300 LABELS "${_labels}" ENVIRONMENT "${_ui_env}")
    endforeach()
  endforeach()
else()
  message(STATUS "Browser tests of the manager page need node, chromium and npm ci")
endif()
