#include "actions/primary_action.h"

#include "app/detached.h"
#include "editor/editor_launcher.h"
#include "settings/tray_settings.h"
#include "windows/manager_window.h"

namespace tw {

void open_primary_window(App& app, std::string activation_token) {
  // The app mode is read from the settings file, so the choice is made off the main thread.
  run_detached([&app, token = std::move(activation_token)] {
    if (app_mode(app) == "full") {
      open_editor_flow(app);
    } else {
      show_manager_window(app, std::nullopt, token);
    }
  });
}

}  // namespace tw
