#pragma once
#include <chrono>
#include <cstdint>

#include "app/app.h"

namespace tw {

// After a successful switch the tray's own value wins over the agent's reports for this long.
inline constexpr std::chrono::seconds kAlertsHold{65};

// The session-alerts value the tray shows: 0 off, 1 on, 2 unknown.
std::uint8_t alerts_value(App& app);
// The menu item's action: toggles through the agent's command line on a detached thread.
void start_alerts_toggle(App& app);
// The body of that thread: runs "alerts on|off" and, on success, holds the new value.
void toggle_session_alerts(App& app, std::uint8_t value_when_chosen);

}  // namespace tw
