#pragma once
// What the icon and its menu items do.

#include <string>

#include "app/app.h"
#include "shell/shell.h"

namespace tw {

// The notification of a launch-at-login switch that failed; its body is the reason.
inline constexpr const char* kLaunchAtLoginOnFailed = "Tarnwick could not switch launch at login on";
inline constexpr const char* kLaunchAtLoginOffFailed = "Tarnwick could not switch launch at login off";

// The icon's handlers; they run on the main thread and return at once.
void handle_tray_menu_event(App& app, const std::string& item_id);
void handle_tray_icon_event(App& app, const shell::TrayIconEvent& event);
// A click on one of the tray's notifications: the manager window, presented with the click's
// activation token. Returns at once.
void handle_notification_click(App& app, const std::string& activation_token);

}  // namespace tw
