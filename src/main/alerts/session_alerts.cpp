#include "alerts/session_alerts.h"

#include "state/managed_state.h"

namespace tw {

// Stand-in until session alerts land.
std::uint8_t alerts_value(App& app) {
  auto& alerts = app.state<Alerts>();
  std::lock_guard<std::mutex> guard(alerts.lock);
  return alerts.value;
}
void start_alerts_toggle(App&) {}
void toggle_session_alerts(App&, std::uint8_t) {}

}  // namespace tw
