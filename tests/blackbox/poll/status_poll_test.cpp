// The status poll against the stand-in agent: what each state shows, when the tray is redrawn,
// update notices, the wait between passes, and that no lock is held while the agent is asked.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "support/fake_shell.h"
#include "support/tray_harness.h"
#include "poll/status_poll.h"
#include "tray/tray_icon.h"

namespace tw::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

void poll_once(TrayHarness& tray) { apply_snapshot(tray.app, fetch_status()); }

std::string action_item(const TrayHarness& tray) {
  auto lines = tray.menu();
  for (const auto& line : lines)
    for (const char* id : {"signin: ", "start: ", "phone: ", "stop: "})
      if (line.rfind(id, 0) == 0) return line;
  return "";
}

TEST(StatusPoll, AgentStatesShowTheirStatusTooltipAndMenu) {
  TrayHarness tray;
  ASSERT_TRUE(tray.agent().start());
  struct Case {
    json state;
    TrayStatus status;
    const char* action;
  };
  const Case cases[] = {
      {json::parse(R"({"local":true,"screenViewers":3})"), TrayStatus::local_only(),
       "phone: Turn on phone access"},
      {json::parse(R"({"local":false,"screenViewers":2,"tunnelConnected":true})"),
       TrayStatus::screen_shared(), "stop: Stop agent"},
      {json::parse(R"({"tunnelConnected":true})"), TrayStatus::online(0), "stop: Stop agent"},
      {json::parse(R"({"tunnelConnected":true,"sessions":[{"id":"a"},{"id":"b"}]})"),
       TrayStatus::online(2), "stop: Stop agent"},
      {json::parse(R"({"tunnelConnected":false,"screenViewers":0})"), TrayStatus::connecting(),
       "stop: Stop agent"},
  };
  for (const auto& c : cases) {
    tray.agent().set_state(c.state);
    poll_once(tray);
    EXPECT_EQ(tray.current(), c.status) << c.state.dump();
    EXPECT_EQ(tray.icon().tooltip, "Tarnwick Agent \u2014 " + status_text(c.status));
    EXPECT_TRUE(tray.icon().image.png == tray_icon_image(c.status).png) << c.state.dump();
    EXPECT_EQ(action_item(tray), c.action);
  }

  // A reply of null reads as a running agent with nothing else known.
  tray.agent().set_path("GET /api/state", {{"bodyText", "null"}});
  poll_once(tray);
  EXPECT_EQ(tray.current(), TrayStatus::connecting());
  EXPECT_EQ(tray.alerts(), kAlertsUnknown);
}

TEST(StatusPoll, RedrawsOnlyWhenSomethingShownChanged) {
  TrayHarness tray;
  ASSERT_TRUE(tray.agent().start());
  tray.agent().set_state(json::parse(R"({"tunnelConnected":true,"sessions":[1,2]})"));
  poll_once(tray);
  auto after_first = tray.tray_changes();
  EXPECT_GT(after_first, 0u);

  poll_once(tray);  // the same reply
  EXPECT_EQ(tray.tray_changes(), after_first);

  tray.agent().set_state(json::parse(R"({"tunnelConnected":true,"sessions":[1,2,3]})"));
  poll_once(tray);
  EXPECT_GT(tray.tray_changes(), after_first);
  EXPECT_EQ(tray.icon().menu.items[0].label, "Online \u2014 3 sessions");

  auto before_alerts = tray.tray_changes();
  tray.agent().set_state(json::parse(R"({"tunnelConnected":true,"sessions":[1,2,3],"claudeAlerts":false})"));
  poll_once(tray);
  EXPECT_GT(tray.tray_changes(), before_alerts);
  EXPECT_EQ(tray.menu()[8], "alerts: [ ] Claude session alerts");
}

TEST(StatusPoll, UnreachableAgentIsStoppedWhenSignedInElseSignedOut) {
  TrayHarness tray;
  // Signed in, agent down: the first poll changes nothing, so set-up's icon stays as it was.
  write_text(tray.home().agent_dir() / "agent.json", R"({"deviceId":"dev-1"})");
  poll_once(tray);
  EXPECT_EQ(tray.current(), TrayStatus::stopped());
  EXPECT_EQ(tray.tray_changes(), 0u);
  EXPECT_EQ(tray.icon().tooltip, "Tarnwick Agent");

  // Updates known from a running agent are dropped once it cannot be asked.
  {
    auto& pending = tray.app.state<Pending>();
    std::lock_guard<std::mutex> guard(pending.lock);
    pending.items.push_back({"app:2", "Tarnwick app 2 is available", ""});
  }
  write_text(tray.home().agent_dir() / "agent.json", R"({"apiUrl":"https://example.test"})");
  poll_once(tray);
  EXPECT_EQ(tray.current(), TrayStatus::signed_out());
  EXPECT_EQ(tray.icon().tooltip, "Tarnwick Agent \u2014 Not signed in");
  EXPECT_EQ(tray.menu()[4], "update: Check for updates");
}

StatusSnapshot with_updates(std::vector<UpdateNotice> updates) {
  StatusSnapshot snapshot;
  snapshot.updates = std::move(updates);
  return snapshot;
}

TEST(StatusPoll, EachUpdateIsAnnouncedOncePerRun) {
  const UpdateNotice app{"app:1.2", "Tarnwick app 1.2 is available", "Fixes & <b>more</b>"};
  const UpdateNotice agent{"agent:", "A Tarnwick agent update is ready", ""};
  TrayHarness tray;
  apply_snapshot(tray.app, with_updates({app}));
  apply_snapshot(tray.app, with_updates({app}));                    // repeated
  apply_snapshot(tray.app, with_updates({}));                       // gone
  apply_snapshot(tray.app, with_updates({agent, app, agent}));      // back, plus a new one twice
  EXPECT_EQ(tray.shell.notifications(),
            (std::vector<Notification>{{app.text, app.note}, {agent.text, agent.note}}));
  EXPECT_EQ(tray.menu()[4], "update: Update available\u2026");

  // Only the note changed: redrawn, not announced.
  auto changes = tray.tray_changes();
  apply_snapshot(tray.app, with_updates({agent, {app.id, app.text, "another note"}, agent}));
  EXPECT_GT(tray.tray_changes(), changes);
  EXPECT_EQ(tray.shell.notifications().size(), 2u);

  // A failing notification service changes nothing else.
  tray.shell.set_failure(FakeOp::Notify, "no notification server");
  apply_snapshot(tray.app, with_updates({{"vscode:1.9", "VS Code 1.9 is available", ""}}));
  EXPECT_EQ(tray.shell.notifications().size(), 3u);
  EXPECT_EQ(tray.menu()[4], "update: Update available\u2026");

  // A new run announces again.
  TrayHarness restarted;
  apply_snapshot(restarted.app, with_updates({app}));
  EXPECT_EQ(restarted.shell.notifications(), (std::vector<Notification>{{app.text, app.note}}));
}

TEST(StatusPoll, UpdatesFromTheAgentReachTheNotifications) {
  TrayHarness tray;
  ASSERT_TRUE(tray.agent().start());
  tray.agent().set_state(json::parse(R"({"local":true,"updates":[
      {"what":"app","version":"1.2"},{"what":"app"},{"what":"agent"},
      {"what":"vscode","version":5},{"what":"other","version":"1"}]})"));
  poll_once(tray);
  EXPECT_EQ(tray.shell.notifications(),
            (std::vector<Notification>{{"Tarnwick app 1.2 is available", ""},
                                       {"A Tarnwick agent update is ready", ""}}));
}

TEST(StatusPoll, NotificationsAreShownWithNoLockHeld) {
  TempHome home;
  FakeShell shell;
  ManualClock clock;
  App app(shell, clock, {"tarnwick-tray"});
  app.manage(std::make_shared<Current>());
  app.manage(std::make_shared<Alerts>());
  app.manage(std::make_shared<Pending>());
  std::vector<bool> free_during_notify;
  shell.set_on_notify([&] {
    auto& pending = app.state<Pending>();
    bool free = pending.lock.try_lock();
    if (free) pending.lock.unlock();
    free_during_notify.push_back(free);
  });
  apply_snapshot(app, with_updates({{"agent:", "A Tarnwick agent update is ready", ""},
                                    {"app:3", "Tarnwick app 3 is available", ""}}));
  EXPECT_EQ(free_during_notify, (std::vector<bool>{true, true}));
}

TEST(StatusPoll, NoLockIsHeldWhileTheAgentIsAsked) {
  TrayHarness tray;
  ASSERT_TRUE(tray.agent().start());
  tray.agent().set_path("GET /api/state", {{"delayMs", 3000}});
  tray.agent().clear_log();
  std::atomic<bool> done{false};
  std::thread poll([&] {
    poll_once(tray);
    done = true;
  });
  ASSERT_TRUE(wait_until([&] { return !tray.agent().requests().empty(); }));
  EXPECT_FALSE(done);
  EXPECT_TRUE(tray.app.state<Pending>().lock.try_lock());
  tray.app.state<Pending>().lock.unlock();
  EXPECT_TRUE(tray.app.state<Alerts>().lock.try_lock());
  tray.app.state<Alerts>().lock.unlock();
  EXPECT_TRUE(tray.app.state<Current>().lock.try_lock());
  tray.app.state<Current>().lock.unlock();
  poll.join();
  EXPECT_EQ(tray.current(), TrayStatus::local_only());
}

// A fetch that the test releases by hand, counting the passes.
class GatedFetch {
 public:
  StatusSnapshot operator()() {
    std::unique_lock<std::mutex> guard(lock_);
    ++calls_;
    changed_.notify_all();
    changed_.wait(guard, [this] { return released_ >= calls_; });
    return {};
  }
  void release_through(int call) {
    std::lock_guard<std::mutex> guard(lock_);
    released_ = call;
    changed_.notify_all();
  }
  bool wait_calls(int n, std::chrono::milliseconds timeout = 20s) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return calls_ >= n; });
  }
  int calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int calls_ = 0;
  int released_ = 0;
};

TEST(PollLoop, WakeUpsDuringAPassCollapseIntoOneMorePass) {
  TrayHarness tray;
  GatedFetch fetch;
  // A pause far longer than the test: every pass after the first is a wake-up's.
  std::thread loop([&] { run_poll_loop(tray.app, *tray.wake, std::ref(fetch), std::chrono::hours(1)); });
  ASSERT_TRUE(fetch.wait_calls(1));  // the first pass starts at once
  for (int i = 0; i < 10; ++i) tray.wake->send();
  fetch.release_through(100);
  ASSERT_TRUE(fetch.wait_calls(2));
  // Uncollapsed wake-ups would run their passes at once, one after another.
  EXPECT_FALSE(fetch.wait_calls(3, 300ms));
  EXPECT_EQ(fetch.calls(), 2);

  tray.wake->send();  // a wake-up while waiting ends the pause early
  EXPECT_TRUE(fetch.wait_calls(3));

  tray.wake->close();  // no sender left: the loop ends
  loop.join();
}

TEST(PollLoop, FollowsTheAgentAndWakesEarly) {
  TrayHarness tray;
  write_text(tray.home().agent_dir() / "agent.json", R"({"deviceId":"dev-1"})");
  ASSERT_TRUE(tray.agent().start());
  tray.agent().set_state(json::parse(R"({"local":true})"));
  std::thread loop([&] { poll_status_loop(tray.app, tray.wake); });
  EXPECT_TRUE(wait_until([&] { return tray.current() == TrayStatus::local_only(); }));
  tray.agent().set_state(json::parse(R"({"tunnelConnected":true,"sessions":[1]})"));
  tray.wake->send();
  EXPECT_TRUE(wait_until([&] { return tray.icon().tooltip == "Tarnwick Agent \u2014 Online \u2014 1 session"; }));
  ASSERT_TRUE(tray.agent().stop());
  tray.wake->send();
  EXPECT_TRUE(wait_until([&] { return tray.icon().tooltip == "Tarnwick Agent \u2014 Agent stopped"; }));
  tray.wake->close();
  loop.join();
}

}  // namespace
}  // namespace tw::test
