// Start, stop, restart and quit through their functions, against the stand-in agent's real
// daemon and the recording fake shell.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "daemon/daemon_control.h"
#include "installer/runtime_installer.h"
#include "state/managed_state.h"
#include "support/fake_shell.h"
#include "support/standin_agent.h"
#include "support/temp_home.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::ScopedEnv;

class DaemonControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::StandinAgent::node().empty());
    {
      // A missing script starts the installer; keep it backing off so nothing is downloaded.
      std::lock_guard<std::mutex> guard(RUNTIME_SETUP.lock);
      RUNTIME_SETUP.last_failure = std::chrono::steady_clock::now() + 1h;
    }
    app_.manage(std::make_shared<Current>());
    app_.manage(std::make_shared<Alerts>());
    app_.manage(std::make_shared<Pending>());
    app_.manage(std::make_shared<PollWake>(PollWake{wake_}));
  }

  void TearDown() override {
    // A daemon started through the functions under test is not the StandinAgent's to stop.
    standin_.set_scenario(json::object());
    standin_.run({"daemon", "stop"});
  }

  // The command lines the agent received, as "daemon start" and so on.
  std::vector<std::string> commands() const {
    std::vector<std::string> out;
    for (const auto& entry : standin_.commands()) {
      std::string line;
      for (const auto& arg : entry["argv"]) {
        if (!line.empty()) line += ' ';
        line += arg.get<std::string>();
      }
      out.push_back(line);
    }
    return out;
  }

  bool daemon_running() const { return standin_.port() != 0; }
  bool woken() { return wake_->wait_for(0ms); }
  bool manager_opened_at_overview() {
    bool opened = shell_.wait_for([&] { return shell_.window_open("main"); });
    auto window = shell_.window("main");
    return opened && window && window->window_spec.url == "index.html#overview";
  }

  void set_status(TrayStatus status) {
    auto& current = app_.state<Current>();
    std::lock_guard<std::mutex> guard(current.lock);
    current.status = status;
  }

  test::TempHome home_;
  test::StandinAgent standin_{home_.home()};
  ScopedEnv node_{"TARNWICK_NODE", test::StandinAgent::node().string()};
  ScopedEnv entry_{"TARNWICK_CLI_ENTRY", test::StandinAgent::script().string()};
  test::FakeShell shell_;
  SteadyClock clock_;
  App app_{shell_, clock_, {"tarnwick-tray"}};
  std::shared_ptr<PollWakeChannel> wake_ = std::make_shared<PollWakeChannel>();
};

TEST_F(DaemonControlTest, StartStopAndRestartSucceed) {
  control_daemon(app_, "start");
  EXPECT_TRUE(daemon_running());
  EXPECT_TRUE(woken());
  auto first = standin_.control();
  ASSERT_TRUE(first);

  control_daemon(app_, "restart");
  EXPECT_TRUE(woken());
  auto second = standin_.control();
  ASSERT_TRUE(second);
  EXPECT_NE((*first)["pid"], (*second)["pid"]);

  control_daemon(app_, "stop");
  EXPECT_TRUE(woken());
  EXPECT_FALSE(daemon_running());

  EXPECT_EQ(commands(), (std::vector<std::string>{"daemon start", "daemon stop", "daemon start",
                                                  "daemon stop"}));
  EXPECT_TRUE(shell_.windows().empty());
}

TEST_F(DaemonControlTest, FailuresWakeThePollAndOpenTheOverview) {
  struct Case {
    const char* action;
    json commands;  // the stand-in's scenario for this case
    std::vector<std::string> ran;
  };
  const Case cases[] = {
      {"start", {{"daemon start", {{"stderr", "port busy\n"}, {"exit", 1}}}}, {"daemon start"}},
      {"stop", {{"daemon stop", {{"exit", 3}}}}, {"daemon stop"}},
      // A failed stop skips the start.
      {"restart", {{"daemon stop", {{"exit", 1}}}}, {"daemon stop"}},
      {"restart", {{"daemon start", {{"exit", 1}}}}, {"daemon stop", "daemon start"}},
      {"start", {{"daemon start", {{"signal", "SIGKILL"}}}}, {"daemon start"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.commands.dump());
    standin_.clear_log();
    standin_.set_scenario({{"commands", c.commands}});
    shell_.close_window("main");

    control_daemon(app_, c.action);
    EXPECT_TRUE(woken());
    EXPECT_TRUE(manager_opened_at_overview());
    EXPECT_EQ(commands(), c.ran);
  }
}

TEST_F(DaemonControlTest, StartWithoutTheScriptFailsAndOpensTheOverview) {
  ScopedEnv entry("TARNWICK_CLI_ENTRY", (home_.home() / "missing.mjs").string());
  control_daemon(app_, "start");
  EXPECT_TRUE(woken());
  EXPECT_TRUE(manager_opened_at_overview());
}

TEST_F(DaemonControlTest, ActionRunsOnItsOwnThread) {
  standin_.set_scenario({{"commands", {{"daemon start", {{"delayMs", 300}}}}}});
  start_daemon_action(app_, "start");
  EXPECT_FALSE(daemon_running());  // returned before the command finished
  EXPECT_TRUE(wake_->wait_for(20s));
  EXPECT_TRUE(daemon_running());
}

TEST_F(DaemonControlTest, QuitStopsARunningAgentFirst) {
  struct Case {
    const char* name;
    TrayStatus status;
    bool stops;
  };
  const Case cases[] = {
      {"online", TrayStatus::online(2), true},
      {"connecting", TrayStatus::connecting(), true},
      {"screen shared", TrayStatus::screen_shared(), true},
      {"stopped", TrayStatus::stopped(), false},
      {"local only", TrayStatus::local_only(), false},
      {"signed out", TrayStatus::signed_out(), false},
  };
  int exits = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(standin_.start());
    standin_.clear_log();
    set_status(c.status);

    stop_agent_and_quit(app_);

    EXPECT_EQ(commands(), c.stops ? std::vector<std::string>{"daemon stop"}
                                  : std::vector<std::string>{});
    EXPECT_EQ(daemon_running(), !c.stops);
    EXPECT_EQ(shell_.exit_codes(), std::vector<int>(static_cast<std::size_t>(++exits), 0));
    standin_.stop();
  }
}

TEST_F(DaemonControlTest, QuitGoesAheadWhenTheStopFails) {
  standin_.set_scenario({{"commands", {{"daemon stop", {{"exit", 1}}}}}});
  set_status(TrayStatus::online(1));
  stop_agent_and_quit(app_);
  EXPECT_EQ(commands(), std::vector<std::string>{"daemon stop"});
  EXPECT_EQ(shell_.exit_codes(), std::vector<int>{0});
}

}  // namespace
}  // namespace tw
