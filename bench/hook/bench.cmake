# The hook's round trip against a bare program and a curl one-liner, and the MCP bridge with
# 1,000 requests in flight against direct POSTs. Prints figures; not a test. Run: bench_hook.
add_executable(bench_hook_bare ${CMAKE_CURRENT_LIST_DIR}/bare_program.cpp)
add_executable(bench_hook_rss_probe ${CMAKE_CURRENT_LIST_DIR}/rss_probe.cpp)
add_executable(bench_hook_runner ${CMAKE_CURRENT_LIST_DIR}/hook_bench.cpp)
target_link_libraries(bench_hook_runner PRIVATE tarnwick_core)
target_include_directories(bench_hook_runner PRIVATE ${PROJECT_SOURCE_DIR}/tests)
find_program(CURL curl)
add_custom_target(bench_hook
  COMMAND bench_hook_runner $<TARGET_FILE:tarnwick-hook> $<TARGET_FILE:bench_hook_bare>
          $<TARGET_FILE:bench_hook_rss_probe> "${CURL}" "${CMAKE_BUILD_TYPE}"
  DEPENDS bench_hook_runner bench_hook_bare bench_hook_rss_probe tarnwick-hook
  USES_TERMINAL
  COMMENT "tarnwick-hook benchmark")
