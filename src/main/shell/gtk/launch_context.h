#pragma once
// What a link is handed to the desktop with: a launch context whose startup id (X11) or
// activation token (Wayland) is the one made for the user's click where it happened, in the
// window program, so the application that takes the link comes forward and its startup id
// carries the click's time. Without such a token, the display's own context. Main thread only.

#include <gio/gio.h>

#include <string>

namespace tw::shell::gtk {

// A new reference; null when there is neither a token nor a display.
GAppLaunchContext* link_launch_context(const std::string& activation_token);

}  // namespace tw::shell::gtk
