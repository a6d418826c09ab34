#include "actions/tray_actions.h"

#include "actions/primary_action.h"
#include "alerts/session_alerts.h"
#include "app/detached.h"
#include "app/in_order.h"
#include "autostart/launch_at_login.h"
#include "daemon/daemon_control.h"
#include "windows/manager_window.h"

namespace tw {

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
    // The entry is a file: read and written off the main thread, in order with the page's switch.
    // A failed switch leaves the mark as it was, and the user learns why.
    run_in_order([&app] {
      bool enable = !launch_at_login_enabled(app);
      if (Status done = set_launch_at_login(app, enable); !done) {
        app.shell()
            .notify(enable ? kLaunchAtLoginOnFailed : kLaunchAtLoginOffFailed, done.error())
            .ok();
      }
    });
  } else if (id == "quit") {
    run_detached([&app] { stop_agent_and_quit(app); });
  }
}

void handle_tray_icon_event(App& app, const shell::TrayIconEvent& event) {
  using Kind = shell::TrayIconEvent::Kind;
  if (event.kind == Kind::Click && event.button == shell::MouseButton::Left &&
      event.state == shell::ButtonState::Up)
    open_primary_window(app);
  // "Open Manager" is what the menu is opened for most: the window is made ready meanwhile.
  if (event.kind == Kind::MenuOpened) prepare_manager(app);
}

void handle_notification_click(App& app, const std::string& activation_token) {
  open_manager(app, std::nullopt, activation_token);
}

}  // namespace tw
