#pragma once
// The windows with our pages, as the shell sees them. Their implementation (the web engine, our
// URL schemes, the page bridge) lives in a module loaded when the first window opens, so a tray
// that never shows a window never maps the engine. Main thread only.

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shell/shell.h"

namespace tw::shell::gtk {

class MainThread;

// What the shell lends the web views; everything referenced outlives them.
struct WebViewHost {
  const AppConfig* config = nullptr;
  const AppHooks* hooks = nullptr;
  MainThread* main = nullptr;
  std::function<void()> on_last_closed;
  std::filesystem::path data_dir;   // the page's stored data (local storage and the like)
  std::filesystem::path cache_dir;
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
  // Delivers to the page only when it listens to `event`.
  virtual Status emit(const std::string& label, const std::string& event,
                      const nlohmann::json& payload) = 0;
  virtual GtkWindow* gtk_window(const std::string& label) const = 0;
};

using WebViewsFactory = std::function<Result<std::unique_ptr<WebViews>>(const WebViewHost&)>;

// The module's file name; it is installed beside the tarnwick-tray executable.
inline constexpr const char* kWebViewModuleFile = "tarnwick-tray-webview.so";
// The module's one entry point; the name carries the version of the interface above.
inline constexpr const char* kWebViewModuleEntry = "tarnwick_web_views_v1";
using WebViewModuleEntry = WebViews* (*)(const WebViewHost* host, std::string* error);

// Loads the module from beside the running executable (never from the working folder or a search
// path) and makes its web views. Loaded once; later calls reuse it.
Result<std::unique_ptr<WebViews>> load_web_view_module(const WebViewHost& host);

}  // namespace tw::shell::gtk
