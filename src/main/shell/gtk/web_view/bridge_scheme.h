#pragma once
// The page bridge's native end: ipc://localhost/<command>, a POST whose body holds the JSON
// arguments. Own commands go to AppHooks::on_command; built-in calls (a dotted name such as
// "event.listen") pass AppConfig::allow_builtin first. Only window "main" showing one of our own
// pages may call.

#include <webkit2/webkit2.h>

#include "shell/gtk/main_thread.h"
#include "shell/gtk/web_view/web_windows.h"
#include "shell/shell.h"

namespace tw::shell::gtk {

inline constexpr const char* kBridgeWindow = "main";
// The largest argument body read.
inline constexpr std::size_t kMaxBridgeBody = 16 * 1024 * 1024;

class BridgeScheme {
 public:
  BridgeScheme(const AppConfig& config, const AppHooks& hooks, MainThread& main,
               WebWindows& windows)
      : config_(config), hooks_(hooks), main_(main), windows_(windows) {}

  // Registers the scheme on `context`; this object must outlive it.
  void install(WebKitWebContext* context);

 private:
  void handle(WebKitURISchemeRequest* request);
  void builtin(WebKitURISchemeRequest* request, const std::string& label, const std::string& name,
               const nlohmann::json& args);

  const AppConfig& config_;
  const AppHooks& hooks_;
  MainThread& main_;
  WebWindows& windows_;
};

}  // namespace tw::shell::gtk
