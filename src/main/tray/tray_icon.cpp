#include "tray/tray_icon.h"

#include <mutex>

#include "state/managed_state.h"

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

}  // namespace tw
