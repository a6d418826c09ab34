# One agent_request round trip to the stand-in daemon against curl doing the same request.
# Run with: cmake --build <dir> --target bench_agent_request
add_executable(bench_agent_request_run ${CMAKE_CURRENT_LIST_DIR}/bench_agent_request.cpp)
target_link_libraries(bench_agent_request_run PRIVATE tarnwick_core)
target_compile_definitions(bench_agent_request_run PRIVATE
  TARNWICK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_custom_target(bench_agent_request
  COMMAND bench_agent_request_run
  DEPENDS bench_agent_request_run
  USES_TERMINAL)
