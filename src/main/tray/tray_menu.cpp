#include "alerts/session_alerts.h"
#include "autostart/launch_at_login.h"
#include "settings/tray_settings.h"
#include "state/managed_state.h"
#include "tray/tray_icon.h"

#include <mutex>

namespace tw {
namespace {

using shell::MenuItem;
using shell::MenuItemKind;

MenuItem plain(std::string id, std::string label, bool enabled = true) {
  return {MenuItemKind::Plain, std::move(id), std::move(label), enabled, false};
}
MenuItem check(std::string id, std::string label, bool checked) {
  return {MenuItemKind::Check, std::move(id), std::move(label), true, checked};
}
MenuItem separator() { return {MenuItemKind::Separator, "", "", true, false}; }

struct AgentAction {
  const char* id;
  const char* label;
};

AgentAction agent_action(const TrayStatus& status) {
  switch (status.kind) {
    case TrayStatus::Kind::SignedOut: return {"signin", "Sign in\u2026"};
    case TrayStatus::Kind::Stopped: return {"start", "Start agent"};
    case TrayStatus::Kind::LocalOnly: return {"phone", "Turn on phone access"};
    default: return {"stop", "Stop agent"};
  }
}

bool updates_waiting(App& app) {
  auto& pending = app.state<Pending>();
  std::lock_guard<std::mutex> guard(pending.lock);
  return !pending.items.empty();
}

}  // namespace

// Built from scratch on every redraw; Pending and Alerts are each read under their own lock, one
// after the other.
Result<shell::Menu> build_tray_menu(App& app, const TrayStatus& status) {
  bool full = app_mode(app) == std::optional<std::string>("full");
  AgentAction action = agent_action(status);
  bool running = std::string(action.id) == "stop";

  shell::Menu menu;
  auto& items = menu.items;
  items.push_back(plain("status", status_text(status), false));
  items.push_back(separator());
  if (full && status.kind != TrayStatus::Kind::SignedOut) items.push_back(plain("editor", "Open Tarnwick"));
  items.push_back(plain("open", full ? "Settings\u2026" : "Open Manager"));
  items.push_back(plain(action.id, action.label));
  if (running) items.push_back(plain("restart", "Restart agent"));
  items.push_back(plain("update", updates_waiting(app) ? "Update available\u2026" : "Check for updates"));
  items.push_back(separator());
  items.push_back(check("autostart", "Launch at login", launch_at_login_enabled(app)));
  std::uint8_t alerts = alerts_value(app);
  if (alerts != kAlertsUnknown) items.push_back(check("alerts", "Claude session alerts", alerts == kAlertsOn));
  items.push_back(separator());
  items.push_back(plain("quit", running ? "Stop agent and quit" : "Quit Tarnwick Agent"));
  return menu;
}

}  // namespace tw
