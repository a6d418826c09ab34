#pragma once
// The windows with our pages, as the shell sees them. They run in a process of their own
// (tarnwick-tray-window, found by program_files.h), started on the first window and
// ended with the last, so the tray never maps the web engine. Main thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/gtk/folder_choice.h"
#include "shell/shell.h"

namespace tw::shell::gtk {

class MainThread;

// What the shell lends the web views; everything referenced outlives them.
struct WebViewHost {
  const AppConfig* config = nullptr;
  const AppHooks* hooks = nullptr;
  MainThread* main = nullptr;
  std::function<void()> on_last_closed;
  // A window could not open: its program is missing or fails to start, or its process ended
  // before its page loaded. Runs on the main thread, once per failure, after the reason is on
  // standard error.
  std::function<void(const std::string& reason)> on_open_failed;
  std::filesystem::path data_dir;   // the page's stored data (local storage and the like)
  std::filesystem::path cache_dir;
  std::filesystem::path program;    // the window program
  // The window process gets our environment without these (the tray's own start-up settings).
  std::vector<std::string> environment_removed;
  // And the first one also these: the activation token of the tray's own launch.
  std::vector<std::pair<std::string, std::string>> first_start_environment;
};

class WebViews {
 public:
  virtual ~WebViews() = default;
  virtual Status create(const WindowSpec& window_spec) = 0;  // fails when the label exists
  virtual bool has(const std::string& label) const = 0;
  virtual Status eval(const std::string& label, const std::string& script) = 0;
  virtual Status unminimize(const std::string& label) = 0;
  virtual Status show(const std::string& label) = 0;
  virtual Status focus(const std::string& label) = 0;
  // The next focus presents the window with this token.
  virtual Status set_activation_token(const std::string& label, const std::string& token) = 0;
  // Delivers to the page only when it listens to `event`.
  virtual Status emit(const std::string& label, const std::string& event,
                      const nlohmann::json& payload) = 0;
  // Opens the folder dialog over the window `parent_label`; `done` runs on the main thread.
  virtual void pick_folder(const std::optional<std::string>& start,
                           const std::string& parent_label,
                           std::function<void(FolderChoice)> done) = 0;
};

// The windows in a window process of their own.
Result<std::unique_ptr<WebViews>> start_window_process(const WebViewHost& host);

}  // namespace tw::shell::gtk
