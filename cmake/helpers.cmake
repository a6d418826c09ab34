# Sources are globbed per folder so that adding a module needs no edit of a shared list.
function(tarnwick_glob_sources out dir)
  file(GLOB _found CONFIGURE_DEPENDS "${dir}/*.cpp")
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

# One GoogleTest executable `name` from the .cpp files of `dir`.
function(tarnwick_gtest_folder name dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE GTest::gmock_main ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    TARNWICK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TARNWICK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${name})
endfunction()
