#include "main_window_capability.h"

#include <algorithm>
#include <array>

namespace tw::config {
namespace {

constexpr std::array<std::string_view, 15> kOwnCommands = {
    "api",           "cli",           "cli_spawn",     "local_status", "app_mode_get",
    "app_mode_set",  "editor_error",  "open_url",      "read_log_file", "autostart_get",
    "autostart_set", "open_web_editor", "remove_app",  "pick_folder",  "open_editor",
};

constexpr std::array<std::string_view, 2> kGrantedBuiltins = {"event.listen", "event.unlisten"};

template <class List>
bool contains(const List& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

std::span<const std::string_view> MainWindowCapability::own_commands() { return kOwnCommands; }

bool MainWindowCapability::is_own_command(std::string_view name) {
  return contains(kOwnCommands, name);
}

std::span<const std::string_view> MainWindowCapability::granted_builtin_calls() {
  return kGrantedBuiltins;
}

bool MainWindowCapability::allowed(std::string_view label, std::string_view call) {
  if (is_own_command(call)) return true;
  return label == kWindowLabel && contains(kGrantedBuiltins, call);
}

Status MainWindowCapability::check(std::string_view label, std::string_view call) {
  if (allowed(label, call)) return {};
  return fail(permission_error(label, call));
}

std::string MainWindowCapability::permission_error(std::string_view label,
                                                   std::string_view call) {
  std::string text = "permission denied: \"";
  text += call;
  text += "\" is not granted to window \"";
  text += label;
  text += "\"";
  return text;
}

}  // namespace tw::config
