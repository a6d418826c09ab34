#include "startup/setup_app.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "actions/primary_action.h"
#include "actions/tray_actions.h"
#include "app/detached.h"
#include "installer/runtime_installer.h"
#include "poll/status_poll.h"
#include "settings/tray_settings.h"
#include "state/managed_state.h"
#include "tray/tray_icon.h"
#include "windows/manager_window.h"

namespace tw {
namespace {

using nlohmann::json;

// First run or older installation: returns true when this start is the first one.
bool apply_settings_rules(App& app) {
  json settings = read_tray_settings(app);
  auto initialized = settings.find("autostartInitialized");
  bool set_up = initialized != settings.end() && initialized->is_boolean() &&
                initialized->get<bool>();
  if (!set_up) {
    // Written even when enabling fails, so it is never tried again and a user's later choice
    // to switch it off stands.
    app.shell().autostart_enable().ok();
    // One write: a start killed half-way must not leave a set-up computer without a mode, which
    // the next start would take for an older installation.
    json first_run = json::object();
    first_run["autostartInitialized"] = true;
    first_run["appMode"] = nullptr;
    write_tray_settings(app, first_run);
    return true;
  }
  if (!settings.contains("appMode")) {
    write_tray_setting(app, "appMode", "agent");
    app.shell().notify(kNoticeTitle, kNoticeBody).ok();
  }
  return false;
}

}  // namespace

bool has_hidden_flag(const std::vector<std::string>& argv) {
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == kHiddenFlag) return true;
  }
  return false;
}

void SetupGate::open() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = true;
  }
  opened_.notify_all();
}

bool SetupGate::is_open() {
  std::lock_guard<std::mutex> guard(lock_);
  return open_;
}

void SetupGate::wait() {
  std::unique_lock<std::mutex> guard(lock_);
  opened_.wait(guard, [this] { return open_; });
}

Status setup_app(App& app) {
  shell::Shell& shell = app.shell();
  shell.set_accessory_policy();

  // Before the settings are read, so installation starts at once on every start.
  run_detached(ensure_runtime_in_background);

  bool first_run = apply_settings_rules(app);

  app.manage(std::make_shared<Current>());
  app.manage(std::make_shared<Alerts>());
  app.manage(std::make_shared<Pending>());
  auto channel = std::make_shared<PollWakeChannel>();
  app.manage(std::make_shared<PollWake>(PollWake{channel}));

  auto menu = build_tray_menu(app, TrayStatus::stopped());
  if (!menu) return fail(menu.error());
  shell::TrayIcon icon;
  icon.id = kTrayIconId;
  icon.image = tray_icon_image(TrayStatus::stopped());
  icon.is_template = true;
  icon.tooltip = "Tarnwick Agent";
  icon.menu = std::move(*menu);
  Status tray = shell.create_tray(
      icon, [&app](const std::string& item_id) { handle_tray_menu_event(app, item_id); },
      [&app](const shell::TrayIconEvent& event) { handle_tray_icon_event(app, event); });
  if (!tray) return tray;

  run_detached([&app, channel] { poll_status_loop(app, channel); });

  if (first_run) {
    open_manager(app, std::nullopt);
  } else if (!has_hidden_flag(app.args())) {
    open_primary_window(app);
  }
  return {};
}

void keep_alive_on_exit_request(App&, shell::ExitRequest& request) {
  if (!request.code) request.refused = true;
}

void on_second_instance(App& app, SetupGate& gate, const std::vector<std::string>& argv,
                        const std::string&, const std::string& activation_token) {
  if (has_hidden_flag(argv)) return;
  if (gate.is_open()) {
    open_primary_window(app, activation_token);
    return;
  }
  run_detached([&app, &gate, activation_token] {
    gate.wait();
    open_primary_window(app, activation_token);
  });
}

}  // namespace tw
