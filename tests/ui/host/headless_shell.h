#pragma once
// The desktop of the page host: the recording fake shell for windows, the tray icon, the main
// thread and exits, with the page's events streamed to listeners, scripted folder dialog and URL
// opener, and the real XDG autostart entry. run() serves the HTTP front and prints its address
// once set-up has succeeded.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/shell.h"
#include "support/fake_shell.h"

namespace tw::host {

// One open event stream: messages queued in emit order, taken by the stream's writer.
class EventQueue {
 public:
  void push(std::string message);
  // The next message, or none once closed.
  std::optional<std::string> pop();
  void close();

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::string> messages_;
  bool closed_ = false;
};

class HeadlessShell final : public shell::Shell {
 public:
  HeadlessShell();

  // What the host recorded: routes, opened links, notifications, exit codes, dialog starts.
  nlohmann::json record() const;
  // Starts delivering the page's events to `queue` until it is closed.
  void listen(std::shared_ptr<EventQueue> queue);
  // A page call from window "main"; `reply` gets the answer.
  void invoke(const std::string& name, nlohmann::json args, std::shared_ptr<shell::Reply> reply);
  const shell::AppConfig& config() const { return *config_; }

  // Replies whose answer is known but not yet written out; exit waits for them.
  void reply_pending(int change);

  Result<int> run(const shell::AppConfig& config, shell::AppHooks hooks,
                  std::vector<std::string> argv) override;
  void exit(int code) override;
  void post_to_main(std::function<void()> task) override { fake_.post_to_main(std::move(task)); }
  void set_accessory_policy() override { fake_.set_accessory_policy(); }
  Status create_window(const shell::WindowSpec& window_spec) override;
  bool has_window(const std::string& label) override { return fake_.has_window(label); }
  Status prepare_window(const shell::WindowSpec& window_spec) override {
    return fake_.prepare_window(window_spec);
  }
  Status eval_script(const std::string& label, const std::string& script) override;
  Status unminimize(const std::string& label) override { return fake_.unminimize(label); }
  Status show(const std::string& label) override { return fake_.show(label); }
  Status focus(const std::string& label) override { return fake_.focus(label); }
  Status set_activation_token(const std::string& label, const std::string& token) override {
    return fake_.set_activation_token(label, token);
  }
  Status emit(const std::string& label, const std::string& event,
              const nlohmann::json& payload) override;
  Status create_tray(const shell::TrayIcon& icon,
                     std::function<void(const std::string& item_id)> on_menu,
                     std::function<void(const shell::TrayIconEvent& event)> on_icon) override {
    return fake_.create_tray(icon, std::move(on_menu), std::move(on_icon));
  }
  bool has_tray(const std::string& id) override { return fake_.has_tray(id); }
  Status set_tray_state(const std::string& id, const shell::TrayState& state) override {
    return fake_.set_tray_state(id, state);
  }
  Status notify(const std::string& title, const std::string& body) override {
    return fake_.notify(title, body);
  }
  Result<bool> autostart_is_enabled() override;
  Status autostart_enable() override;
  Status autostart_disable() override;
  Status open_url(const std::string& url, const std::string& activation_token) override;
  Result<std::optional<std::string>> pick_folder(const std::optional<std::string>& start,
                                                 const std::string& parent_label) override;
  std::optional<std::filesystem::path> app_data_dir() override { return fake_.app_data_dir(); }

 private:
  void add_route(nlohmann::json route);

  test::FakeShell fake_;
  std::unique_ptr<shell::AppConfig> config_;
  std::function<bool(shell::CommandCall&)> on_command_;
  std::optional<std::string> pick_answer_;
  std::optional<std::string> open_url_error_;

  mutable std::mutex lock_;
  std::condition_variable replies_written_;
  int pending_replies_ = 0;
  std::vector<std::shared_ptr<EventQueue>> listeners_;
  nlohmann::json routes_ = nlohmann::json::array();
  nlohmann::json opened_ = nlohmann::json::array();
  nlohmann::json picked_ = nlohmann::json::array();
};

}  // namespace tw::host
