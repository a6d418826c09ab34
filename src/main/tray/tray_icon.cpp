#include "tray/tray_icon.h"

#include <mutex>

#include "alerts/session_alerts.h"
#include "autostart/launch_at_login.h"
#include "tray/detached.h"
#include "daemon/daemon_control.h"
#include "state/managed_state.h"
#include "windows/manager_window.h"

namespace tw {

void update_tray(App& app, const TrayStatus& status) {
  auto& shell = app.shell();
  if (!shell.has_tray(kTrayIconId)) return;
  shell::TrayState state;
  state.tooltip = tray_tooltip(status);
  state.image = tray_icon_image(status);
  state.is_template = true;
  // A menu that cannot be built leaves the old one; the rest is still applied.
  if (auto menu = build_tray_menu(app, status); menu.ok()) state.menu = std::move(*menu);
  // One call, so a redraw on another thread cannot interleave: the later one wins whole.
  shell.set_tray_state(kTrayIconId, state).ok();
}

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
  const std::string& id = item_id;
  if (id == "open") {
    open_manager(app, std::nullopt);
  } else if (id == "signin" || id == "update") {
    open_manager(app, id);
  } else if (id == "editor") {
    open_primary_window(app);
  } else if (id == "start" || id == "phone") {
    start_daemon_action(app, "start");
  } else if (id == "stop" || id == "restart") {
    start_daemon_action(app, id);
  } else if (id == "alerts") {
    start_alerts_toggle(app);
  } else if (id == "autostart") {
    set_launch_at_login(app, !launch_at_login_enabled(app)).ok();
  } else if (id == "quit") {
    run_detached([&app] { stop_agent_and_quit(app); });
  }
}

void handle_tray_icon_event(App& app, const shell::TrayIconEvent& event) {
  using Kind = shell::TrayIconEvent::Kind;
  if (event.kind == Kind::Click && event.button == shell::MouseButton::Left &&
      event.state == shell::ButtonState::Up)
    open_primary_window(app);
}

}  // namespace tw
