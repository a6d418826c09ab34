// What each menu item does, seen through the fake shell and the stand-in agent's log.
#include <gtest/gtest.h>

#include "actions/tray_actions.h"
#include "support/tray_harness.h"
#include "tray/tray_icon.h"

namespace tw::test {
namespace {

using nlohmann::json;

std::vector<json> agent_commands(StandinAgent& agent) {
  std::vector<json> argv;
  for (const auto& entry : agent.commands()) argv.push_back(entry.value("argv", json::array()));
  return argv;
}

void set_current(TrayHarness& tray, TrayStatus status) {
  auto& current = tray.app.state<Current>();
  std::lock_guard<std::mutex> guard(current.lock);
  current.status = status;
}

TEST(MenuActions, OpenSignInUpdateAndEditorOpenTheWindowAtTheirRoute) {
  struct Case {
    const char* item;
    const char* url;
  };
  const Case cases[] = {
      {"open", "index.html"},
      {"signin", "index.html#signin"},
      {"update", "index.html#update"},
      {"editor", "index.html"},  // the primary window in the "agent" mode
  };
  for (const auto& c : cases) {
    TrayHarness tray;
    tray.shell.click_menu(kTrayIconId, c.item);
    ASSERT_TRUE(tray.pump_until([&] { return tray.shell.window_open("main"); })) << c.item;
    EXPECT_EQ(tray.shell.window("main")->window_spec.url, c.url) << c.item;
  }
}

TEST(MenuActions, AgentActionsRunTheDaemonCommandsAndWakeThePoll) {
  TrayHarness tray;
  struct Step {
    const char* item;
    std::vector<json> commands;
  };
  const Step steps[] = {
      {"start", {{"daemon", "start"}}},
      {"restart", {{"daemon", "stop"}, {"daemon", "start"}}},
      {"stop", {{"daemon", "stop"}}},
      {"phone", {{"daemon", "start"}}},
  };
  for (const auto& step : steps) {
    tray.agent().clear_log();
    tray.shell.click_menu(kTrayIconId, step.item);
    tray.shell.pump();
    ASSERT_TRUE(wait_until([&] { return tray.woken(); })) << step.item;
    EXPECT_EQ(agent_commands(tray.agent()), step.commands) << step.item;
  }
  EXPECT_TRUE(tray.agent().control());
  tray.agent().run({"daemon", "stop"});
}

// The switch runs off the main thread (its entry is a file): each click is waited out.
TEST(MenuActions, LaunchAtLoginTogglesRedrawsOnlyOnSuccessAndSaysWhyItFailed) {
  TrayHarness tray;
  const std::string on = "autostart: [x] Launch at login", off = "autostart: [ ] Launch at login";
  ASSERT_EQ(tray.menu()[6], off);

  tray.shell.click_menu(kTrayIconId, "autostart");
  tray.shell.pump();
  EXPECT_TRUE(wait_until([&] { return tray.shell.autostart_enabled() && tray.menu()[6] == on; }));

  tray.shell.set_failure(FakeOp::AutostartDisable, "cannot remove the entry");
  auto changes = tray.tray_changes();
  tray.shell.click_menu(kTrayIconId, "autostart");
  tray.shell.pump();
  EXPECT_TRUE(wait_until([&] { return tray.shell.autostart_disable_calls() == 1; }));
  EXPECT_TRUE(tray.shell.autostart_enabled());
  EXPECT_EQ(tray.tray_changes(), changes);
  const Notification why{kLaunchAtLoginOffFailed, "cannot remove the entry"};
  EXPECT_TRUE(wait_until([&] {
    auto notices = tray.shell.notifications();
    return !notices.empty() && notices.back() == why;
  }));

  tray.shell.set_failure(FakeOp::AutostartDisable, std::nullopt);
  tray.shell.click_menu(kTrayIconId, "autostart");
  tray.shell.pump();
  EXPECT_TRUE(wait_until([&] { return !tray.shell.autostart_enabled() && tray.menu()[6] == off; }));
}

TEST(MenuActions, QuitStopsARunningAgentFirst) {
  struct Case {
    TrayStatus status;
    bool agent_running;
    std::vector<json> commands;
  };
  const Case cases[] = {
      {TrayStatus::stopped(), false, {}},
      {TrayStatus::local_only(), true, {}},
      {TrayStatus::online(1), true, {{"daemon", "stop"}}},
  };
  for (const auto& c : cases) {
    TrayHarness tray;
    if (c.agent_running) {
      ASSERT_TRUE(tray.agent().start());
    }
    tray.agent().clear_log();
    set_current(tray, c.status);
    tray.shell.click_menu(kTrayIconId, "quit");
    tray.shell.pump();
    ASSERT_TRUE(wait_until([&] { return !tray.shell.exit_codes().empty(); })) << status_text(c.status);
    EXPECT_EQ(tray.shell.exit_codes(), std::vector<int>{0});
    EXPECT_EQ(agent_commands(tray.agent()), c.commands) << status_text(c.status);
  }
}

TEST(MenuActions, UnknownItemsDoNothing) {
  TrayHarness tray;
  for (const char* item : {"status", "", "Quit", "quit "}) tray.shell.click_menu(kTrayIconId, item);
  tray.shell.pump();
  EXPECT_FALSE(wait_until([&] { return tray.shell.window_open("main") || !tray.shell.exit_codes().empty(); },
                          std::chrono::milliseconds(300)));
  EXPECT_TRUE(tray.agent().commands().empty());
}

}  // namespace
}  // namespace tw::test
