#include "main_window_capability.h"

#include <algorithm>
#include <array>

namespace tw::config {
namespace {

constexpr std::array<std::string_view, 2> kGrantedBuiltins = {"event.listen", "event.unlisten"};

}  // namespace

std::span<const std::string_view> MainWindowCapability::granted_builtin_calls() {
  return kGrantedBuiltins;
}

bool MainWindowCapability::allowed(std::string_view label, std::string_view call) {
  return label == kWindowLabel &&
         std::find(kGrantedBuiltins.begin(), kGrantedBuiltins.end(), call) != kGrantedBuiltins.end();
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
