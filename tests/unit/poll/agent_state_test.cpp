// From the agent's state reply to what the tray shows.
#include <gtest/gtest.h>

#include "poll/status_poll.h"

namespace tw {
namespace {

using nlohmann::json;

struct StateCase {
  const char* reply;
  TrayStatus status;
};

TEST(SnapshotFromState, StatusFollowsTheFirstRuleThatHolds) {
  const StateCase cases[] = {
      {R"({"local":true,"screenViewers":3,"tunnelConnected":true})", TrayStatus::local_only()},
      {R"({"screenViewers":1,"tunnelConnected":true})", TrayStatus::screen_shared()},
      {R"({"screenViewers":3})", TrayStatus::screen_shared()},
      {R"({"screenViewers":0,"tunnelConnected":true})", TrayStatus::online(0)},
      {R"({"screenViewers":-1})", TrayStatus::connecting()},
      {R"({"screenViewers":1.5})", TrayStatus::connecting()},
      {R"({"screenViewers":1.0})", TrayStatus::connecting()},
      {R"({"screenViewers":1e0})", TrayStatus::connecting()},
      {R"({"screenViewers":"2"})", TrayStatus::connecting()},
      {R"({"tunnelConnected":true})", TrayStatus::online(0)},
      {R"({"tunnelConnected":true,"sessions":[{},{}]})", TrayStatus::online(2)},
      {R"({"tunnelConnected":true,"sessions":{"a":1}})", TrayStatus::online(0)},
      {R"({"tunnelConnected":"yes","local":1})", TrayStatus::connecting()},
      {R"({})", TrayStatus::connecting()},
      {"null", TrayStatus::connecting()},
      {"[1,2]", TrayStatus::connecting()},
      {R"("text")", TrayStatus::connecting()},
  };
  for (const auto& c : cases) {
    auto snapshot = snapshot_from_state(json::parse(c.reply));
    EXPECT_EQ(snapshot.status.kind, c.status.kind) << c.reply;
    EXPECT_EQ(snapshot.status.sessions, c.status.sessions) << c.reply;
  }
}

TEST(SnapshotFromState, AlertsHelperAndUpdatesTakeOnlyTheirOwnTypes) {
  struct Case {
    const char* reply;
    std::uint8_t alerts;
    bool helper;
    std::size_t updates;
  };
  const Case cases[] = {
      {"null", kAlertsUnknown, false, 0},
      {R"({"claudeAlerts":true,"desktopHelper":"wanted"})", kAlertsOn, true, 0},
      {R"({"claudeAlerts":false,"desktopHelper":"Wanted"})", kAlertsOff, false, 0},
      {R"({"claudeAlerts":1,"desktopHelper":true})", kAlertsUnknown, false, 0},
      {R"({"claudeAlerts":null,"desktopHelper":"wanted "})", kAlertsUnknown, false, 0},
      {R"({"updates":[{"what":"agent"}]})", kAlertsUnknown, false, 1},
      {R"({"updates":{"what":"agent"}})", kAlertsUnknown, false, 0},
  };
  for (const auto& c : cases) {
    auto snapshot = snapshot_from_state(json::parse(c.reply));
    EXPECT_EQ(snapshot.claude_alerts, c.alerts) << c.reply;
    EXPECT_EQ(snapshot.desktop_helper_wanted, c.helper) << c.reply;
    EXPECT_EQ(snapshot.updates.size(), c.updates) << c.reply;
  }
}

TEST(UpdateNotices, KeepsUsableEntriesInOrder) {
  auto notices = update_notices(json::parse(R"([
    {"what":"app","version":"1.2"},
    {"what":"app"},
    {"what":"agent"},
    {"what":"vscode","version":5},
    {"what":"other","version":"1"},
    {"what":"vscode","version":"1.90","note":"Restart VS Code <now> & then"},
    {"what":"agent","version":"2.0","note":7},
    "app",
    {"what":"APP","version":"1"},
    {"version":"1"}
  ])"));
  const std::vector<UpdateNotice> expected = {
      {"app:1.2", "Tarnwick app 1.2 is available", ""},
      {"agent:", "A Tarnwick agent update is ready", ""},
      {"vscode:1.90", "VS Code 1.90 is available", "Restart VS Code <now> & then"},
      {"agent:2.0", "A Tarnwick agent update is ready", ""},
  };
  EXPECT_EQ(notices, expected);
  EXPECT_TRUE(update_notices(json::parse(R"({"what":"app"})")).empty());
}

}  // namespace
}  // namespace tw
