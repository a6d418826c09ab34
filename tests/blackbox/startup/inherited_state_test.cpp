// The tray's core (the page host) started by a careless launcher: with SIGCHLD ignored, which exec
// keeps, each command line it runs still reports the exit status it ended with.

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/http_exchange.h"
#include "support/page_host_process.h"
#include "support/process_state.h"
#include "support/standin_agent.h"
#include "support/temp_home.h"

namespace tw::test {
namespace {

using nlohmann::json;

TEST(InheritedState, CommandLinesReportTheirExitStatusWithChildSignalIgnored) {
  if (StandinAgent::node().empty()) GTEST_SKIP() << "no Node for the stand-in agent";
  TempHome home;
  StandinAgent agent(home.home());
  write_text(home.agent_dir() / "bin" / "tarnwick.mjs", "");
  PageHostProcess host(TARNWICK_ODD_START,
                       {{"TARNWICK_NODE", StandinAgent::node().string()},
                        {"TARNWICK_CLI_ENTRY", StandinAgent::script().string()}},
                       {"ignore-sigchld", PageHostProcess::built_program().string()});
  ASSERT_NE(host.port(), 0) << host.address();
  EXPECT_EQ(ignores_signal(host.pid(), SIGCHLD), false);

  for (int code : {0, 1, 255}) {
    agent.set_command("status", {{"stdout", "{}\n"}, {"exit", code}});
    auto done = http::exchange(host.port(), {"POST", "/ipc/cli", {},
                                             R"({"args":["status","--json"]})",
                                             std::chrono::seconds(20)});
    ASSERT_EQ(done.outcome, http::Outcome::Ok) << done.detail;
    EXPECT_EQ(json::parse(done.response.body, nullptr, false)["code"], code) << done.response.body;
  }
}

}  // namespace
}  // namespace tw::test
