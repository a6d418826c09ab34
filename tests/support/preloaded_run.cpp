#include "support/preloaded_run.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "proc/child_process.h"

namespace tw::test {

std::vector<std::pair<std::string, std::string>> preload_environment(const std::string& library) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {{"LD_PRELOAD", library},
          {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}};
}

void run_again_preloaded(const std::string& library) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  ASSERT_NE(test, nullptr);
  proc::SpawnSpec again;
  again.program = "/proc/self/exe";
  again.arguments = {std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
  again.environment = proc::environment_with(preload_environment(library));
  auto ran = proc::run_to_end(again);
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_EQ(ran->status.code_or_minus_one(), 0)
      << "the run with " << library << " preloaded failed:\n"
      << ran->stdout_bytes << ran->stderr_bytes;
}

}  // namespace tw::test
