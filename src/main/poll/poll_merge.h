#pragma once
// How one poll's snapshot is merged into the managed state. Each function takes one lock and
// releases it before returning, so the poll never holds two at once.

#include <cstdint>
#include <vector>

#include "state/clock.h"
#include "state/managed_state.h"

namespace tw {

struct PendingMerge {
  bool changed = false;
  std::vector<UpdateNotice> to_announce;  // shown by the caller once the lock is released
};

// Replaces the stored notices and records the ids not announced before in this run.
PendingMerge merge_pending(Pending& pending, std::vector<UpdateNotice> notices);

// Takes the agent's report unless a hold from the user's own switch is still running; a report
// of unknown always wins. True when the stored value changed.
bool merge_alerts(Alerts& alerts, std::uint8_t reported, Clock::time_point now);

// Stores the new status. True when the status or the alerts value changed.
bool merge_current(Current& current, const TrayStatus& status, bool alerts_changed);

}  // namespace tw
