// The session-alerts item: switched through the agent's command line, then held for 65 seconds
// against the agent's reports.
#include <gtest/gtest.h>

#include "alerts/session_alerts.h"
#include "support/tray_harness.h"
#include "poll/status_poll.h"
#include "tray/tray_icon.h"

namespace tw::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kChecked = "alerts: [x] Claude session alerts";
const std::string kUnchecked = "alerts: [ ] Claude session alerts";

std::string alerts_line(const TrayHarness& tray) {
  for (const auto& line : tray.menu())
    if (line.rfind("alerts: ", 0) == 0) return line;
  return "";
}

void poll_once(TrayHarness& tray) { apply_snapshot(tray.app, fetch_status()); }

std::size_t runs_of(StandinAgent& agent, const json& argv) {
  std::size_t runs = 0;
  for (const auto& entry : agent.commands()) runs += entry.value("argv", json()) == argv;
  return runs;
}

class SessionAlerts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tray.agent().start());
    tray.agent().set_state({{"local", true}, {"claudeAlerts", true}});
    poll_once(tray);
    ASSERT_EQ(alerts_line(tray), kChecked);
  }
  TrayHarness tray;
};

TEST_F(SessionAlerts, SwitchedValueHoldsForSixtyFiveSecondsAgainstTheAgent) {
  tray.shell.click_menu(kTrayIconId, "alerts");
  tray.shell.pump();
  ASSERT_TRUE(wait_until([&] { return alerts_line(tray) == kUnchecked; }));
  EXPECT_EQ(runs_of(tray.agent(), {"alerts", "off"}), 1u);
  EXPECT_FALSE(tray.shell.window_open("main"));

  // The agent still reports on: the user's switch wins while the hold runs.
  poll_once(tray);
  EXPECT_EQ(alerts_line(tray), kUnchecked);
  tray.clock.advance(64s);
  poll_once(tray);
  EXPECT_EQ(tray.alerts(), kAlertsOff);

  tray.clock.advance(1s);
  poll_once(tray);
  EXPECT_EQ(alerts_line(tray), kChecked);
}

TEST_F(SessionAlerts, AFailedPollDuringTheHoldHidesTheItem) {
  tray.shell.click_menu(kTrayIconId, "alerts");
  tray.shell.pump();
  ASSERT_TRUE(wait_until([&] { return tray.alerts() == kAlertsOff; }));
  ASSERT_TRUE(tray.agent().stop());
  poll_once(tray);
  EXPECT_EQ(tray.alerts(), kAlertsUnknown);
  EXPECT_EQ(alerts_line(tray), "");

  // While unknown the item does nothing.
  tray.agent().clear_log();
  start_alerts_toggle(tray.app);
  EXPECT_TRUE(tray.agent().commands().empty());
}

TEST_F(SessionAlerts, AFailedSwitchKeepsTheValueAndOpensTheSettings) {
  tray.agent().set_state({{"local", true}, {"claudeAlerts", false}});
  poll_once(tray);
  ASSERT_EQ(alerts_line(tray), kUnchecked);
  tray.agent().set_command("alerts on", {{"stdout", "alerts: on\n"}, {"exit", 1}});
  auto changes = tray.tray_changes();

  tray.shell.click_menu(kTrayIconId, "alerts");
  tray.shell.pump();
  ASSERT_TRUE(tray.pump_until([&] { return tray.shell.window_open("main"); }));
  EXPECT_EQ(tray.shell.window("main")->window_spec.url, "index.html#settings");
  EXPECT_EQ(runs_of(tray.agent(), {"alerts", "on"}), 1u);
  EXPECT_EQ(tray.alerts(), kAlertsOff);
  EXPECT_GT(tray.tray_changes(), changes);  // redrawn with the stored value
  EXPECT_EQ(alerts_line(tray), kUnchecked);

  // No hold was set: the agent's next report is taken as it comes.
  tray.agent().set_state({{"local", true}, {"claudeAlerts", true}});
  poll_once(tray);
  EXPECT_EQ(alerts_line(tray), kChecked);
}

TEST_F(SessionAlerts, NoLockIsHeldWhileTheCommandLineRuns) {
  tray.agent().set_command("alerts off", {{"delayMs", 3000}});
  tray.agent().clear_log();
  tray.shell.click_menu(kTrayIconId, "alerts");
  tray.shell.pump();
  ASSERT_TRUE(wait_until([&] { return runs_of(tray.agent(), {"alerts", "off"}) == 1; }));
  EXPECT_EQ(tray.alerts(), kAlertsOn);  // still running
  for (std::mutex* lock : {&tray.app.state<Alerts>().lock, &tray.app.state<Current>().lock,
                           &tray.app.state<Pending>().lock}) {
    EXPECT_TRUE(lock->try_lock());
    lock->unlock();
  }
  EXPECT_TRUE(wait_until([&] { return alerts_line(tray) == kUnchecked; }));
}

}  // namespace
}  // namespace tw::test
