#pragma once
// A tray whose program has been replaced on disk (the package manager upgraded it) cannot start
// its window program any more: the one on disk now is of the new build. So at the first window
// it is asked for then, it starts the new program in its place and ends; the new tray waits for
// the instance lock, starts hidden, and opens that window. The agent is another process and runs
// on; the settings are files that both read.
//
// Between the two, and nothing else's business: the variable TARNWICK_RESTART_WINDOW holds the
// window (JSON), which the new tray takes out of its environment at start. The window's
// activation token goes as a launch's does (XDG_ACTIVATION_TOKEN on Wayland, DESKTOP_STARTUP_ID
// on X11), so the new window may come forward.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "shell/shell.h"

namespace tw::shell::gtk {

inline constexpr const char* kRestartWindowVariable = "TARNWICK_RESTART_WINDOW";

// The new tray's arguments: the running one's (argv without the program), with those of a start at
// login ("--hidden") added where missing, so its start opens nothing but the window asked for.
std::vector<std::string> restart_arguments(const std::vector<std::string>& argv,
                                           const std::vector<std::string>& quiet_start);

std::string encode_restart_window(const WindowSpec& window);
std::optional<WindowSpec> decode_restart_window(const std::string& text);

// Starts `program` as the new tray, to open `window` presented with `activation_token` (passed in
// `token_variable`). The caller ends at once after it has started.
Status start_restarted(const std::filesystem::path& program, const std::vector<std::string>& argv,
                       const std::vector<std::string>& quiet_start, const WindowSpec& window,
                       const std::string& activation_token, const char* token_variable);

// In the new tray: the window its predecessor was asked for, taken out of the environment.
std::optional<WindowSpec> take_restart_window();

}  // namespace tw::shell::gtk
