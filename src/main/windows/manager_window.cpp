#include "windows/manager_window.h"

#include <nlohmann/json.hpp>

#include "app/detached.h"

namespace tw {

namespace {

shell::WindowSpec manager_window_spec(const std::optional<std::string>& route) {
  shell::WindowSpec window_spec;
  window_spec.label = kManagerWindowLabel;
  window_spec.url = "index.html" + (route ? "#" + *route : std::string());
  window_spec.title = "Tarnwick Agent";
  window_spec.width = 900;
  window_spec.height = 620;
  window_spec.min_width = 420;
  window_spec.min_height = 460;
  return window_spec;
}

}  // namespace

void open_manager(App& app, std::optional<std::string> route, std::string activation_token) {
  run_detached([&app, route = std::move(route), token = std::move(activation_token)] {
    show_manager_window(app, route, token);
  });
}

void show_manager_window(App& app, std::optional<std::string> route,
                         const std::string& activation_token) {
  shell::Shell& shell = app.shell();
  auto present = [&] {
    if (!activation_token.empty()) {
      shell.set_activation_token(kManagerWindowLabel, activation_token).ok();
    }
    shell.focus(kManagerWindowLabel).ok();
  };
  // Every failure here is dropped: the caller has long returned and nobody is waiting.
  if (manager_window(app)) {
    if (route) {
      std::string literal =
          nlohmann::json(*route).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      shell.eval_script(kManagerWindowLabel, "location.hash = " + literal).ok();
    }
    shell.unminimize(kManagerWindowLabel).ok();
    shell.show(kManagerWindowLabel).ok();
    present();
    return;
  }
  if (shell.create_window(manager_window_spec(route))) present();
}

void prepare_manager(App& app) {
  run_detached([&app] {
    // Dropped on failure: the window is made as usual when it opens.
    if (!manager_window(app)) app.shell().prepare_window(manager_window_spec(std::nullopt)).ok();
  });
}

bool manager_window(App& app) { return app.shell().has_window(kManagerWindowLabel); }

}  // namespace tw
