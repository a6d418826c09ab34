#include "windows/manager_window.h"

#include <thread>

namespace tw {

// Stand-in until the manager window lands.
void open_manager(App& app, std::optional<std::string> route) {
  std::thread([&app, route] { show_manager_window(app, route); }).detach();
}

void show_manager_window(App& app, std::optional<std::string> route) {
  app.shell().create_window({kManagerWindowLabel, "index.html" + (route ? "#" + *route : std::string()),
                             "Tarnwick Agent", 900, 620, 420, 460}).ok();
}

void open_primary_window(App& app) { open_manager(app, std::nullopt); }

bool manager_window(App& app) { return app.shell().has_window(kManagerWindowLabel); }

}  // namespace tw
