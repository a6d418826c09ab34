#include "poll/poll_merge.h"

#include <algorithm>
#include <mutex>

namespace tw {

PendingMerge merge_pending(Pending& pending, std::vector<UpdateNotice> notices) {
  PendingMerge merge;
  std::lock_guard<std::mutex> guard(pending.lock);
  for (const auto& notice : notices) {
    auto& seen = pending.notified;
    if (std::find(seen.begin(), seen.end(), notice.id) != seen.end()) continue;
    seen.push_back(notice.id);
    merge.to_announce.push_back(notice);
  }
  merge.changed = pending.items != notices;
  pending.items = std::move(notices);
  return merge;
}

bool merge_alerts(Alerts& alerts, std::uint8_t reported, Clock::time_point now) {
  std::lock_guard<std::mutex> guard(alerts.lock);
  bool held = alerts.hold_until && now < *alerts.hold_until;
  std::uint8_t next = reported;
  if (held && reported != kAlertsUnknown) next = alerts.value;
  bool changed = next != alerts.value;
  alerts.value = next;
  return changed;
}

bool merge_current(Current& current, const TrayStatus& status, bool alerts_changed) {
  std::lock_guard<std::mutex> guard(current.lock);
  bool changed = !(current.status == status) || alerts_changed;
  current.status = status;
  return changed;
}

}  // namespace tw
