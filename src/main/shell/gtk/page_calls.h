#pragma once
// The tray's end of the page bridge: one call the window process forwarded (it has checked the
// method, the window, the page and the origin, and bounded the body), answered by the program's
// command handler or by the built-in calls. No GTK here.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "shell/shell.h"

namespace tw::shell::gtk {

// Sends one call's answer back to the page: an HTTP-like status and a JSON body. Runs at most
// once per call, possibly later and on another thread.
using Answer = std::function<void(unsigned status, std::string body)>;

// The page's event subscriptions in one window: listener id -> event name.
using Listeners = std::map<std::int64_t, std::string>;

// Answers the call `name` from window `label` with the arguments `body` (JSON text, "" for none):
// they must form a JSON object; a dotted name is a built-in call (AppConfig::allow_builtin first;
// event.listen and event.unlisten keep `listeners`); any other goes to AppHooks::on_command, and
// one it does not know is rejected.
void answer_page_call(const AppConfig& config, const AppHooks& hooks, const std::string& label,
                      const std::string& name, const std::string& body, Listeners& listeners,
                      Answer answer);

// The script that hands an event to the page's listeners.
std::string event_script(const std::string& event, const nlohmann::json& payload);

}  // namespace tw::shell::gtk
