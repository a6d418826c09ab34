#pragma once
#include "app/app.h"
#include "common/result.h"

namespace tw {

// Whether the program starts at login; an error of the service counts as false.
bool launch_at_login_enabled(App& app);
// Switches launch at login and, on success, redraws the tray menu.
Status set_launch_at_login(App& app, bool enabled);

}  // namespace tw
