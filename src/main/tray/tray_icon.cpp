#include "tray/tray_icon.h"

#include "daemon/daemon_control.h"
#include "state/managed_state.h"
#include "windows/manager_window.h"

#include <thread>

namespace tw {

// Stand-in until the tray menu lands: a status line, "Open Manager" and quit.
std::string status_text(const TrayStatus&) { return "Agent stopped"; }

shell::Image tray_icon_image(const TrayStatus&) { return {}; }

Result<shell::Menu> build_tray_menu(App&, const TrayStatus& status) {
  shell::Menu menu;
  menu.items.push_back({shell::MenuItemKind::Plain, "status", status_text(status), false, false});
  menu.items.push_back({shell::MenuItemKind::Separator, "", "", true, false});
  menu.items.push_back({shell::MenuItemKind::Plain, "open", "Open Manager", true, false});
  menu.items.push_back({shell::MenuItemKind::Separator, "", "", true, false});
  menu.items.push_back({shell::MenuItemKind::Plain, "quit", "Quit Tarnwick Agent", true, false});
  return menu;
}

void update_tray(App&, const TrayStatus&) {}

void refresh_tray(App& app) {
  TrayStatus status;
  {
    auto& current = app.state<Current>();
    std::lock_guard<std::mutex> guard(current.lock);
    status = current.status;
  }
  update_tray(app, status);
}

void handle_tray_menu_event(App& app, const std::string& item_id) {
  if (item_id == "open") open_manager(app, std::nullopt);
  if (item_id == "quit") std::thread([&app] { stop_agent_and_quit(app); }).detach();
}

void handle_tray_icon_event(App&, const shell::TrayIconEvent&) {}

}  // namespace tw
