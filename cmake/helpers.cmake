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
  tarnwick_discover_gtests(${name})
endfunction()

# Each case of a GoogleTest executable as its own test, labelled with the executable's name. A
# case's time limit: a healthy one takes a second, half a minute with the sanitizers on a machine
# busy with a second build.
function(tarnwick_discover_gtests target)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${target} TIMEOUT 120)
endfunction()

# Run at the end of tests/CMakeLists.txt, for every test declared with add_test there: those
# without a time limit of their own get one with room for a busy machine, and all of them start
# before the GoogleTest cases, which are short and fill the gaps around them (without a cost,
# CTest starts tests in the order they are declared, and these come last).
function(tarnwick_test_defaults)
  get_directory_property(_tests TESTS)
  foreach(test ${_tests})
    get_test_property(${test} TIMEOUT _limit)
    if(NOT _limit)
      set_tests_properties(${test} PROPERTIES TIMEOUT 300)
    endif()
    get_test_property(${test} COST _cost)
    if(NOT _cost)
      set_tests_properties(${test} PROPERTIES COST 100)
    endif()
  endforeach()
endfunction()
