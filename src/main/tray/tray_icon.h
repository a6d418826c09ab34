#pragma once
#include <string>

#include "app/app.h"
#include "common/result.h"
#include "shell/shell.h"
#include "state/tray_status.h"

namespace tw {

inline constexpr const char* kTrayIconId = "main";

std::string status_text(const TrayStatus& status);
shell::Image tray_icon_image(const TrayStatus& status);
Result<shell::Menu> build_tray_menu(App& app, const TrayStatus& status);

// Applies a status to the icon "main": tooltip, image, template flag, menu. Errors are dropped.
void update_tray(App& app, const TrayStatus& status);
// Redraws the icon from the status stored in Current.
void refresh_tray(App& app);

// The icon's handlers; they run on the main thread and return at once.
void handle_tray_menu_event(App& app, const std::string& item_id);
void handle_tray_icon_event(App& app, const shell::TrayIconEvent& event);

}  // namespace tw
