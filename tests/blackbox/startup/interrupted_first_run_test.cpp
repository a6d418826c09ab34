// A first start killed between any two of its writes (the page host, which runs the tray's real
// start-up, killed by a preloaded stand-in in place of each rename onto tray.json) leaves the
// settings either absent or the whole first-run object, and the next start is no upgrade.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/http_exchange.h"
#include "support/page_host_process.h"
#include "support/preloaded_run.h"
#include "support/standin_agent.h"
#include "support/temp_home.h"

namespace tw::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const std::string kFirstRunSettings = R"({"appMode":null,"autostartInitialized":true})";
// More writes than a first start has; a start that is still killed this late never ends.
constexpr int kMostWrites = 8;

std::vector<std::pair<std::string, std::string>> host_env(int kill_before) {
  std::vector<std::pair<std::string, std::string>> env = {
      {"TARNWICK_NODE", StandinAgent::node().string()},
      {"TARNWICK_CLI_ENTRY", StandinAgent::script().string()}};
  if (kill_before > 0) {
    auto preload = preload_environment(TARNWICK_KILL_BEFORE_RENAME);
    env.insert(env.end(), preload.begin(), preload.end());
    env.insert(env.end(), {{"KILL_BEFORE_RENAME", std::to_string(kill_before)},
                           {"KILL_RENAME_TARGET", "tray.json"}});
  }
  return env;
}

json record_of(const PageHostProcess& host) {
  auto done = http::exchange(host.port(), {"GET", "/record", {}, "", std::chrono::seconds(20)});
  EXPECT_EQ(done.outcome, http::Outcome::Ok) << done.detail;
  return json::parse(done.response.body, nullptr, false);
}

TEST(InterruptedFirstRun, LeavesTheSettingsAbsentOrWhole) {
  if (StandinAgent::node().empty()) GTEST_SKIP() << "no Node for the stand-in agent";
  bool completed = false;
  for (int kill_before = 1; kill_before <= kMostWrites && !completed; ++kill_before) {
    SCOPED_TRACE("killed in place of rename " + std::to_string(kill_before) + " onto tray.json");
    TempHome home;
    write_text(home.agent_dir() / "bin" / "tarnwick.mjs", "");
    const fs::path settings = home.app_data_dir() / "tray.json";
    {
      PageHostProcess host(PageHostProcess::built_program(), host_env(kill_before));
      if (host.port() != 0) {
        completed = true;  // the start did all its writes before this one
      } else {
        proc::ExitStatus ended = host.wait();
        ASSERT_EQ(ended.signal, 9) << "the start ended otherwise";
      }
    }
    auto stored = read_text(settings);
    EXPECT_TRUE(!stored || *stored == kFirstRunSettings) << *stored;

    // The next start: a first run again, or the set-up already done; never an older installation
    // that is given a mode and a notice.
    PageHostProcess next(PageHostProcess::built_program(), host_env(0));
    ASSERT_NE(next.port(), 0) << next.address();
    EXPECT_EQ(record_of(next)["notifications"], json::array());
    EXPECT_EQ(read_text(settings), kFirstRunSettings);
  }
  EXPECT_TRUE(completed) << "a first start never got through its writes";
}

}  // namespace
}  // namespace tw::test
