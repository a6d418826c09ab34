# Builds the installer's shell script into the program as a string constant, so it is never read
# from disk at run time. Re-runs when the script changes.
set(_script ${CMAKE_CURRENT_LIST_DIR}/setup_script.sh)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_script})
file(READ ${_script} TARNWICK_SETUP_SCRIPT)
string(FIND "${TARNWICK_SETUP_SCRIPT}" ")tw_sh\"" _clash)
if(NOT _clash EQUAL -1)
  message(FATAL_ERROR "setup_script.sh holds the raw-string delimiter")
endif()
set(_generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/setup_script_text.h.in
               ${_generated}/installer/setup_script_text.h @ONLY)
target_include_directories(tarnwick_core PRIVATE ${_generated})
