#pragma once
// A recording stand-in for the desktop: implements tw::shell::Shell in memory, records every call,
// and lets a test act as the user (click a menu item, close a window, invoke a page command,
// launch a second instance).
//
// The fake main thread is a task queue. run() pumps it until exit(code) is accepted; without
// run() the test drives it with pump(). Shell methods themselves record at once under a lock on
// whatever thread calls them; the program's handlers (menu, icon, exit request, set-up) only ever
// run from the queue, as they would on a real main thread.
//
// Every method is thread-safe. No handler is ever called with the fake's lock held.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/shell.h"

namespace tw::test {

// The answer the program gave to one invoked command.
class RecordingReply final : public shell::Reply {
 public:
  void resolve(const nlohmann::json& value) override;
  void reject(const std::string& text) override;

  bool answered() const;
  // Waits until the reply is answered; false after `timeout`.
  bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  std::optional<nlohmann::json> value() const;  // when resolved
  std::optional<std::string> error() const;     // when rejected
  int answers() const;                          // resolve/reject calls, ignored ones included

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::optional<nlohmann::json> value_;
  std::optional<std::string> error_;
  int answers_ = 0;
};

struct WindowRecord {
  shell::WindowSpec window_spec;
  std::vector<std::string> scripts;                             // eval_script, in order
  std::vector<std::pair<std::string, nlohmann::json>> events;   // emit, in order
  bool open = true;
  std::vector<std::string> activation_tokens;  // set_activation_token, in order
};

struct TrayRecord {
  shell::TrayIcon icon;                  // the current attributes
  std::vector<shell::TrayIcon> history;  // the attributes after creation and after every change
};

struct Notification {
  std::string title;
  std::string body;
  friend bool operator==(const Notification&, const Notification&) = default;
};

struct ExitRecord {
  std::optional<int> code;
  bool refused = false;
};

struct PickFolderCall {
  std::optional<std::string> start;
  std::string parent_label;
};

// Operations whose failure a test can inject.
enum class FakeOp {
  Build,          // run() returns the error before anything starts
  CreateTray,
  CreateWindow,
  EvalScript,
  Emit,
  Notify,
  AutostartQuery,
  AutostartEnable,
  AutostartDisable,
  OpenUrl,
  PickFolder,
};

class FakeShell final : public shell::Shell {
 public:
  FakeShell();
  ~FakeShell() override;
  FakeShell(const FakeShell&) = delete;
  FakeShell& operator=(const FakeShell&) = delete;

  // --- Set-up by the test -------------------------------------------------------------------

  // Makes `op` fail with `text` until cleared with std::nullopt.
  void set_failure(FakeOp op, std::optional<std::string> text);
  // run() behaves as a second launch: hands argv and the working folder to `running` (when not
  // null) and returns 0 without set-up.
  void set_other_instance(FakeShell* running);
  void set_other_instance_running(bool running);
  void set_autostart_enabled(bool enabled);
  // Overrides the application-data folder; by default $XDG_DATA_HOME (or ~/.local/share) joined
  // with the identifier, looked up afresh on each call.
  void set_app_data_dir(std::optional<std::filesystem::path> dir);
  // Answers for pick_folder, used in order; with none left it answers "cancelled".
  void script_pick_folder(Result<std::optional<std::string>> answer);
  // Runs `task` inside run() on the main thread, once the hooks are installed and before set-up,
  // e.g. to deliver a second launch that arrives early.
  void set_before_setup(std::function<void()> task);
  // Installs the program's hooks without run(), for tests that drive the queue themselves.
  void set_hooks(shell::AppHooks hooks);
  // Runs `hook` with the call's name ("state") after each tray change has been applied, on the
  // calling thread, with no lock held: a test can hold one redraw there.
  void set_after_tray_change(std::function<void(const std::string& call)> hook);
  // Runs `hook` at the start of each notify(), on the calling thread, with no lock of the fake
  // held: a test can look at the program's own locks while it notifies.
  void set_on_notify(std::function<void()> hook);
  // Runs `hook` at the start of each open_url(), on the calling thread, with no lock of the fake
  // held: a test can make the launch slow there.
  void set_on_open_url(std::function<void()> hook);

  // --- The fake main thread -----------------------------------------------------------------

  // Runs queued tasks until the queue is empty; returns how many ran. Call on the main thread.
  int pump();
  // Pumps until `condition` holds or `timeout` passes (for tests without run()).
  bool pump_until(const std::function<bool()>& condition,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool on_main_thread() const;
  bool running() const;  // inside run(), set-up done or not
  bool setup_done() const;
  // Ends a run() loop without an exit request, e.g. at the end of a test; run() then returns 0.
  void stop();

  // --- Acting as the user (each posts to the main thread and returns at once) ------------------

  void click_menu(const std::string& tray_id, const std::string& item_id);
  void send_icon_event(const std::string& tray_id, const shell::TrayIconEvent& event);
  // The user clicks a notification (its default action), with the desktop's activation token.
  void click_notification(std::string activation_token = {});
  // The user closes the window: it is gone, and when it was the last one an exit request without
  // a code passes through the hooks.
  void close_window(const std::string& label);
  // A page command from window `label`, with the activation token of the user's action that made
  // it. The reply is rejected the way the real shell does when the program does not know the name.
  std::shared_ptr<RecordingReply> invoke(const std::string& name, nlohmann::json args = {},
                                         const std::string& label = "main",
                                         std::string activation_token = {});
  // A second launch hands over its arguments; calls on_second_instance on the calling thread
  // (never the main thread, as in the real shell).
  void deliver_second_instance(std::vector<std::string> argv, std::string cwd,
                               std::string activation_token = {});

  // --- What was recorded --------------------------------------------------------------------

  const shell::AppConfig* config() const;  // after run(); points into the fake
  std::vector<std::string> run_argv() const;
  int run_calls() const;
  bool accessory_policy_set() const;
  std::optional<std::string> setup_error() const;

  bool window_open(const std::string& label) const;
  std::optional<WindowRecord> window(const std::string& label) const;  // the latest by label
  std::vector<WindowRecord> windows() const;                           // every one ever created
  int windows_created(const std::string& label) const;
  std::vector<shell::WindowSpec> windows_prepared() const;  // prepare_window, in order
  // Window calls in order: "create:main", "prepare:main", "eval:main", "unminimize:main",
  // "show:main", "focus:main", "emit:main", "token:main", "close:main"; failed calls carry a
  // trailing "!" ("create:main!").
  std::vector<std::string> window_calls() const;

  std::optional<TrayRecord> tray(const std::string& id) const;
  int tray_creations() const;
  // Tray calls in order, failed ones included: "create:main", "state:main"; failed calls carry a
  // trailing "!".
  std::vector<std::string> tray_calls() const;

  std::vector<Notification> notifications() const;
  std::vector<ExitRecord> exit_requests() const;
  std::vector<int> exit_codes() const;  // codes given to exit(), accepted or not
  std::optional<int> exit_code() const;  // the code that ended run()
  bool autostart_enabled() const;
  int autostart_enable_calls() const;
  int autostart_disable_calls() const;
  std::vector<std::string> opened_urls() const;
  std::vector<std::string> opened_url_tokens() const;  // the activation token of each, in order
  std::vector<PickFolderCall> pick_folder_calls() const;
  std::vector<std::pair<std::vector<std::string>, std::string>> handed_over() const;

  // Waits (without pumping) until `condition` holds; for tests where run() pumps on its thread.
  bool wait_for(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  // --- tw::shell::Shell ---------------------------------------------------------------------

  Result<int> run(const shell::AppConfig& config, shell::AppHooks hooks,
                  std::vector<std::string> argv) override;
  void exit(int code) override;
  void post_to_main(std::function<void()> task) override;
  void set_accessory_policy() override;
  Status create_window(const shell::WindowSpec& window_spec) override;
  bool has_window(const std::string& label) override;
  Status prepare_window(const shell::WindowSpec& window_spec) override;
  Status eval_script(const std::string& label, const std::string& script) override;
  Status unminimize(const std::string& label) override;
  Status show(const std::string& label) override;
  Status focus(const std::string& label) override;
  Status set_activation_token(const std::string& label, const std::string& token) override;
  Status emit(const std::string& label, const std::string& event,
              const nlohmann::json& payload) override;
  Status create_tray(const shell::TrayIcon& icon,
                     std::function<void(const std::string& item_id)> on_menu,
                     std::function<void(const shell::TrayIconEvent& event)> on_icon) override;
  bool has_tray(const std::string& id) override;
  Status set_tray_state(const std::string& id, const shell::TrayState& state) override;
  Status notify(const std::string& title, const std::string& body) override;
  Result<bool> autostart_is_enabled() override;
  Status autostart_enable() override;
  Status autostart_disable() override;
  Status open_url(const std::string& url, const std::string& activation_token) override;
  Result<std::optional<std::string>> pick_folder(const std::optional<std::string>& start,
                                                 const std::string& parent_label) override;
  std::optional<std::filesystem::path> app_data_dir() override;

 private:
  struct TrayHandlers {
    std::function<void(const std::string&)> on_menu;
    std::function<void(const shell::TrayIconEvent&)> on_icon;
  };

  std::optional<std::string> failure(FakeOp op) const;  // lock held
  WindowRecord* open_window(const std::string& label);  // lock held
  Status window_call(const char* what, const std::string& label);
  Status tray_change(const char* what, const std::string& id,
                     const std::function<void(shell::TrayIcon&)>& change);
  void request_exit(std::optional<int> code);  // on the main thread
  void record(std::string call);               // lock held
  void changed();                              // after a change, lock released

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  std::thread::id main_thread_;
  bool in_run_ = false;
  bool setup_done_ = false;
  bool stop_ = false;
  std::optional<int> exit_code_;
  std::optional<std::string> setup_error_;
  int run_calls_ = 0;

  std::unique_ptr<shell::AppConfig> config_;
  shell::AppHooks hooks_;
  std::vector<std::string> run_argv_;
  std::function<void()> before_setup_;
  std::function<void(const std::string&)> after_tray_change_;
  std::function<void()> on_notify_;
  std::function<void()> on_open_url_;

  std::map<FakeOp, std::string> failures_;
  bool other_instance_ = false;
  FakeShell* other_ = nullptr;
  std::optional<std::optional<std::filesystem::path>> app_data_dir_;
  std::deque<Result<std::optional<std::string>>> pick_answers_;

  bool accessory_ = false;
  std::vector<WindowRecord> windows_;
  std::vector<shell::WindowSpec> prepared_;
  std::vector<std::string> window_calls_;
  std::map<std::string, TrayRecord> trays_;
  std::map<std::string, TrayHandlers> tray_handlers_;
  int tray_creations_ = 0;
  std::vector<std::string> tray_calls_;
  std::vector<Notification> notifications_;
  std::vector<ExitRecord> exit_requests_;
  std::vector<int> exit_codes_;
  bool autostart_ = false;
  int autostart_enables_ = 0;
  int autostart_disables_ = 0;
  std::vector<std::string> urls_;
  std::vector<std::string> url_tokens_;
  std::vector<PickFolderCall> pick_calls_;
  std::vector<std::pair<std::vector<std::string>, std::string>> handed_over_;
};

}  // namespace tw::test
