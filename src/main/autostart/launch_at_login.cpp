#include "autostart/launch_at_login.h"

#include "tray/tray_icon.h"

namespace tw {

bool launch_at_login_enabled(App& app) {
  auto enabled = app.shell().autostart_is_enabled();
  return enabled.ok() && *enabled;
}

Status set_launch_at_login(App& app, bool enabled) {
  Status done = enabled ? app.shell().autostart_enable() : app.shell().autostart_disable();
  if (done.ok()) refresh_tray(app);
  return done;
}

}  // namespace tw
