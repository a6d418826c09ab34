#pragma once
// The Linux shell: GTK 3 main loop, an AppIndicator tray icon, libnotify, an XDG autostart entry
// and a per-user socket for the single instance. The windows (WebKit2GTK) live in a window
// process of their own, started on the first window.
//
// Every method may be called from any thread: window-system work runs on the main thread (inline
// when called there, else posted and waited for). Construct it on the thread that calls run().

#include <gio/gio.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/gtk/autostart_entry.h"
#include "shell/gtk/icon_theme.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/notifier.h"
#include "shell/gtk/program_files.h"
#include "shell/gtk/single_instance.h"
#include "shell/gtk/tray_area.h"
#include "shell/gtk/tray_icons.h"
#include "shell/gtk/window_process.h"
#include "shell/shell.h"

namespace tw::shell::gtk {

// Holds SIGTERM and SIGINT back; call first in main, before any thread starts. GtkShell::run lets
// them through once its handlers can answer them, so a request to end that comes while the tray
// starts ends it with 0 then, instead of killing it halfway through its start.
void hold_end_signals();

class GtkShell : public Shell {
 public:
  // `window_program` runs the windows; by default the running tray's own (program_files.h).
  explicit GtkShell(std::filesystem::path window_program = {});
  ~GtkShell() override;

  Result<int> run(const AppConfig& config, AppHooks hooks, std::vector<std::string> argv) override;
  void exit(int code) override;
  void post_to_main(std::function<void()> task) override;
  void set_accessory_policy() override {}

  Status create_window(const WindowSpec& window_spec) override;
  Status prepare_window(const WindowSpec& window_spec) override;
  bool has_window(const std::string& label) override;
  Status eval_script(const std::string& label, const std::string& script) override;
  Status unminimize(const std::string& label) override;
  Status show(const std::string& label) override;
  Status focus(const std::string& label) override;
  Status set_activation_token(const std::string& label, const std::string& token) override;
  Status emit(const std::string& label, const std::string& event,
              const nlohmann::json& payload) override;

  Status create_tray(const TrayIcon& icon, std::function<void(const std::string& item_id)> on_menu,
                     std::function<void(const TrayIconEvent& event)> on_icon) override;
  bool has_tray(const std::string& id) override;
  Status set_tray_state(const std::string& id, const TrayState& state) override;

  Status notify(const std::string& title, const std::string& body) override;
  Result<bool> autostart_is_enabled() override;
  Status autostart_enable() override;
  Status autostart_disable() override;
  Status open_url(const std::string& url, const std::string& activation_token) override;
  Result<std::optional<std::string>> pick_folder(const std::optional<std::string>& start,
                                                 const std::string& parent_label) override;
  std::optional<std::filesystem::path> app_data_dir() override;

 private:
  Status on_main(std::function<Status()> task);
  void start_services();
  void run_setup();
  // Every exit request, with or without a code, passes the program's hook first.
  void request_exit(std::optional<int> code);
  void end_loop(int code);
  // The window process, made on first use; none when it cannot be made (the error says why).
  Result<WindowProcess*> window_process();
  // A window could not open: a notification that says why (standard error has it already).
  void tell_window_failed(const std::string& reason);
  // A new window process is wanted: none runs. False when the window must not start one here,
  // because this program has been replaced on disk (it restarts as the new one, with the window)
  // or removed (said once per request); `answer` is then create_window's.
  bool may_start_window_program(const WindowSpec& window_spec, Status& answer);
  // Restarts as the program now on disk, which opens `restarting_`; returns only when it cannot.
  void restart_now();
  bool restarting(const std::string& label) const;
  // The restarted tray opens the window its predecessor was asked for.
  void open_restart_window();

  AppConfig config_;
  AppHooks hooks_;
  MainThread main_;
  std::filesystem::path window_program_;
  std::vector<std::string> argv_;
  // The real tray's own file, to see it replaced or removed under it (none for a test's shell).
  std::optional<ProgramFile> program_file_;
  // Asked for while the program restarts as the one now on disk, with the token it presents.
  std::optional<WindowSpec> restarting_;
  std::string restart_token_;
  // The window a restarted tray's predecessor was asked for.
  std::optional<WindowSpec> restart_window_;
  std::vector<std::pair<std::string, std::string>> launch_token_;  // as the launch's environment had it
  std::unique_ptr<WindowProcess> window_process_;
  IconTheme icons_;
  TrayIcons trays_;
  TrayAreaWatch tray_area_;
  std::unique_ptr<Notifier> notifier_;
  std::unique_ptr<AutostartEntry> autostart_;
  std::unique_ptr<InstanceGuard> instance_;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* session_bus_ = nullptr;  // none without a session bus
  bool quit_before_loop_ = false;
  bool gl_probe_skipped_ = false;
  int exit_code_ = 0;
  std::atomic<bool> running_{false};
};

}  // namespace tw::shell::gtk
