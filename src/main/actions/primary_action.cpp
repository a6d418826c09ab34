#include "actions/primary_action.h"

#include "app/detached.h"
#include "editor/editor_launcher.h"
#include "settings/tray_settings.h"
#include "windows/manager_window.h"

namespace tw {

void open_primary_window(App& app, std::string activation_token) {
  if (app_mode(app) == "full") {
    run_detached([&app] { open_editor_flow(app); });
    return;
  }
  open_manager(app, std::nullopt, std::move(activation_token));
}

}  // namespace tw
