#include "poll/status_poll.h"

#include "poll/desktop_helper.h"
#include "poll/poll_merge.h"
#include "tray/tray_icon.h"

namespace tw {

void apply_snapshot(App& app, const StatusSnapshot& snapshot) {
  if (snapshot.desktop_helper_wanted) desktop_helper().keep_running();

  PendingMerge pending = merge_pending(app.state<Pending>(), snapshot.updates);
  // Shown only once Pending is released: a slow notification service must not hold up the menu
  // build, which reads Pending.
  for (const auto& notice : pending.to_announce) app.shell().notify(notice.text, notice.note).ok();

  bool alerts_changed = merge_alerts(app.state<Alerts>(), snapshot.claude_alerts, app.clock().now());
  bool changed = merge_current(app.state<Current>(), snapshot.status, alerts_changed);
  if (changed || pending.changed) update_tray(app, snapshot.status);
}

void run_poll_loop(App& app, PollWakeChannel& wake, const std::function<StatusSnapshot()>& fetch,
                   std::chrono::milliseconds pause) {
  while (!wake.closed()) {
    apply_snapshot(app, fetch());
    // Every wake-up queued during the pass is drained here, so any number of them costs one pass.
    wake.wait_for(pause);
  }
}

void poll_status_loop(App& app, std::shared_ptr<PollWakeChannel> wake) {
  run_poll_loop(app, *wake, fetch_status, kPollPause);
}

}  // namespace tw
