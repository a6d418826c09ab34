#include "alerts/session_alerts.h"

#include <chrono>
#include <mutex>

#include "app/detached.h"
#include "cli/agent_cli.h"
#include "state/managed_state.h"
#include "tray/tray_icon.h"
#include "windows/manager_window.h"

namespace tw {

std::uint8_t alerts_value(App& app) {
  auto& alerts = app.state<Alerts>();
  std::lock_guard<std::mutex> guard(alerts.lock);
  return alerts.value;
}

void start_alerts_toggle(App& app) {
  std::uint8_t value = alerts_value(app);
  if (value == kAlertsUnknown) return;
  run_detached([&app, value] { toggle_session_alerts(app, value); });
}

void toggle_session_alerts(App& app, std::uint8_t value_when_chosen) {
  bool was_on = value_when_chosen == kAlertsOn;
  // No lock is held while the command line runs.
  auto run = run_cli({"alerts", was_on ? "off" : "on"});
  if (run.ok() && run->code == 0) {
    auto& alerts = app.state<Alerts>();
    std::lock_guard<std::mutex> guard(alerts.lock);
    alerts.value = was_on ? kAlertsOff : kAlertsOn;
    alerts.hold_until = app.clock().now() + kAlertsHold;
  }
  // Redrawn either way, so that after a failure the check mark shows the stored value again.
  refresh_tray(app);
  if (!(run.ok() && run->code == 0)) open_manager(app, std::string("settings"));
}

}  // namespace tw
