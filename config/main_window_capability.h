#pragma once
// What the manager page may call among the shell's built-in calls (the names with a dot): the
// window "main" may only listen for events and end a subscription. Every other built-in call and
// every plug-in call is refused. The page's own commands need no grant; the command dispatcher
// (src/main/commands/dispatch.h) holds their names.
//
// The shell checks separately that the caller is a page of our own scheme.

#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tw::config {

class MainWindowCapability {
 public:
  static constexpr std::string_view kWindowLabel = "main";

  // The built-in calls granted to the window "main".
  static std::span<const std::string_view> granted_builtin_calls();

  // May the page in window `label` make the built-in call `call`?
  static bool allowed(std::string_view label, std::string_view call);

  // allowed(), with the permission error as the failure.
  static Status check(std::string_view label, std::string_view call);

  static std::string permission_error(std::string_view label, std::string_view call);
};

}  // namespace tw::config
