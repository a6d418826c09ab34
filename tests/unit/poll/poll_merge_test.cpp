// Merging one poll into Pending, Alerts and Current.
#include <gtest/gtest.h>

#include "poll/poll_merge.h"

namespace tw {
namespace {

using namespace std::chrono_literals;

UpdateNotice notice(std::string id, std::string note = "") {
  return {id, "title of " + id, std::move(note)};
}

std::vector<std::string> ids(const std::vector<UpdateNotice>& notices) {
  std::vector<std::string> out;
  for (const auto& n : notices) out.push_back(n.id);
  return out;
}

TEST(MergePending, AnnouncesEachIdOncePerRun) {
  Pending pending;
  struct Step {
    std::vector<UpdateNotice> reported;
    std::vector<std::string> announced;
    bool changed;
  };
  const Step steps[] = {
      {{}, {}, false},                                         // nothing before, nothing now
      {{notice("app:1"), notice("app:1")}, {"app:1"}, true},   // twice in one reply: once
      {{notice("app:1"), notice("app:1")}, {}, false},         // repeated reply
      {{notice("app:1")}, {}, true},                           // shorter list
      {{notice("app:1", "new note")}, {}, true},               // only the note changed
      {{}, {}, true},                                          // gone
      {{}, {}, false},
      {{notice("agent:"), notice("app:1")}, {"agent:"}, true}, // back again: not re-announced
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    auto merge = merge_pending(pending, steps[i].reported);
    EXPECT_EQ(ids(merge.to_announce), steps[i].announced) << "step " << i;
    EXPECT_EQ(merge.changed, steps[i].changed) << "step " << i;
    EXPECT_EQ(pending.items, steps[i].reported) << "step " << i;
  }
  EXPECT_EQ(pending.notified, (std::vector<std::string>{"app:1", "agent:"}));
}

TEST(MergeAlerts, HoldKeepsTheUsersValueAgainstOffOrOnOnly) {
  const Clock::time_point t0{};
  struct Case {
    std::uint8_t stored;
    std::optional<Clock::time_point> hold;
    std::uint8_t reported;
    std::uint8_t expected;
    bool changed;
  };
  const Case cases[] = {
      {kAlertsUnknown, std::nullopt, kAlertsOn, kAlertsOn, true},
      {kAlertsOn, std::nullopt, kAlertsOn, kAlertsOn, false},
      {kAlertsOn, std::nullopt, kAlertsOff, kAlertsOff, true},
      {kAlertsOff, t0 + 65s, kAlertsOn, kAlertsOff, false},          // held
      {kAlertsOn, t0 + 65s, kAlertsOff, kAlertsOn, false},           // held
      {kAlertsOn, t0 + 65s, kAlertsUnknown, kAlertsUnknown, true},   // unknown wins in the hold
      {kAlertsUnknown, t0 + 65s, kAlertsOff, kAlertsUnknown, false}, // held, even unknown
      {kAlertsOn, t0, kAlertsOff, kAlertsOff, true},                 // lapsed at its own instant
      {kAlertsOn, t0 - 1s, kAlertsOff, kAlertsOff, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Alerts alerts;
    alerts.value = cases[i].stored;
    alerts.hold_until = cases[i].hold;
    EXPECT_EQ(merge_alerts(alerts, cases[i].reported, t0), cases[i].changed) << "case " << i;
    EXPECT_EQ(alerts.value, cases[i].expected) << "case " << i;
    EXPECT_EQ(alerts.hold_until, cases[i].hold) << "the hold is never cleared, case " << i;
  }
}

TEST(MergeCurrent, ChangedByKindSessionCountOrAlerts) {
  struct Case {
    TrayStatus stored, next;
    bool alerts_changed, changed;
  };
  const Case cases[] = {
      {TrayStatus::stopped(), TrayStatus::stopped(), false, false},
      {TrayStatus::stopped(), TrayStatus::signed_out(), false, true},
      {TrayStatus::online(2), TrayStatus::online(3), false, true},
      {TrayStatus::online(2), TrayStatus::online(2), false, false},
      {TrayStatus::connecting(), TrayStatus::connecting(), true, true},
      {TrayStatus{TrayStatus::Kind::LocalOnly, 4}, TrayStatus::local_only(), false, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Current current;
    current.status = cases[i].stored;
    EXPECT_EQ(merge_current(current, cases[i].next, cases[i].alerts_changed), cases[i].changed)
        << "case " << i;
    EXPECT_EQ(current.status.kind, cases[i].next.kind);
  }
}

}  // namespace
}  // namespace tw
