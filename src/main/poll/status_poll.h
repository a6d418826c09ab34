#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "state/managed_state.h"

namespace tw {

struct StatusSnapshot {
  TrayStatus status = TrayStatus::stopped();
  bool desktop_helper_wanted = false;
  std::uint8_t claude_alerts = kAlertsUnknown;
  std::vector<UpdateNotice> updates;
};

// One poll of the agent's state. Never fails: an unreachable agent gives Stopped or SignedOut.
StatusSnapshot fetch_status();

// What a reply of GET /api/state says; any JSON value, a non-object gives the defaults.
StatusSnapshot snapshot_from_state(const nlohmann::json& reply);

// The agent's `updates` array turned into notices, leaving out entries it cannot use.
std::vector<UpdateNotice> update_notices(const nlohmann::json& updates);

// How long the poll thread rests after each pass unless it is woken.
inline constexpr std::chrono::seconds kPollPause{3};

// The poll thread's body: polls at once, then after each pass waits up to kPollPause on the wake
// channel.
void poll_status_loop(App& app, std::shared_ptr<PollWakeChannel> wake);

// poll_status_loop with its request and pause given, so tests can drive the loop's timing.
void run_poll_loop(App& app, PollWakeChannel& wake, const std::function<StatusSnapshot()>& fetch,
                   std::chrono::milliseconds pause);

// One pass after the request: the desktop helper, then Pending, Alerts, Current, and a redraw
// when anything the tray shows changed.
void apply_snapshot(App& app, const StatusSnapshot& snapshot);

}  // namespace tw
