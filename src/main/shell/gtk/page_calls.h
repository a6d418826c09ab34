#pragma once
// The tray's end of the page bridge: one call the window process forwarded (it has checked the
// method, the window, the page and the origin, and bounded the body), answered by the program's
// command handler or by the built-in calls. No GTK here.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "shell/shell.h"

namespace tw::shell::gtk {

// Sends one call's answer back to the page: an HTTP-like status and a JSON body. Runs at most
// once per call, possibly later and on another thread.
using Answer = std::function<void(unsigned status, std::string body)>;

// The page's event subscriptions in one window: listener id -> event name.
using Listeners = std::map<std::int64_t, std::string>;

// The arguments of a call (JSON text, "" for none), when they form a JSON object.
std::optional<nlohmann::json> parse_call_arguments(const std::string& body);

// One call the window process forwarded.
struct PageCall {
  std::string label;  // the calling window
  std::string name;
  std::optional<nlohmann::json> arguments;  // none when they did not form a JSON object
  std::string activation_token;             // a link command's, made at the click
};

// Answers the call: arguments that are not a JSON object are refused; a dotted name is a built-in
// call (AppConfig::allow_builtin first; event.listen and event.unlisten keep `listeners`); any
// other goes to AppHooks::on_command, and one it does not know is rejected.
void answer_page_call(const AppConfig& config, const AppHooks& hooks, PageCall call,
                      Listeners& listeners, Answer answer);

// The script that hands an event to the page's listeners.
std::string event_script(const std::string& event, const nlohmann::json& payload);

}  // namespace tw::shell::gtk
