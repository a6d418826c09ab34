# Page commands: one round trip through tarnwick-page-host (app_mode_get, and an api GET to the
# stand-in agent) beside a direct request to the same agent; then 1,000 api calls in flight at once.
# Run with: cmake --build <dir> --target bench_page_host
add_executable(bench_page_host_run ${CMAKE_CURRENT_LIST_DIR}/bench_page_host.cpp)
target_link_libraries(bench_page_host_run PRIVATE tarnwick_test_support tarnwick_core)
target_include_directories(bench_page_host_run PRIVATE ${PROJECT_SOURCE_DIR}/tests)
add_custom_target(bench_page_host
  COMMAND bench_page_host_run
  DEPENDS bench_page_host_run tarnwick-page-host
  USES_TERMINAL)
