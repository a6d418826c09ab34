#pragma once
// The page's commands that act on the tray itself: launch at login, the app mode, the editor's
// last failure, the agent's log, the folder dialog and removing the installed copy.

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "common/result.h"

namespace tw {

inline constexpr const char* kRemoveRefused =
    "This copy of the app wasn't installed by the Tarnwick installer — delete it yourself.";

Result<nlohmann::json> autostart_get_command(App& app);
Result<nlohmann::json> autostart_set_command(App& app, bool enabled);
Result<nlohmann::json> app_mode_get_command(App& app);
Result<nlohmann::json> app_mode_set_command(App& app, const std::string& mode);
Result<nlohmann::json> editor_error_command();
Result<nlohmann::json> read_log_file_command();
// Blocks until the user answers the dialog; never call on the main thread.
Result<nlohmann::json> pick_folder_command(App& app, const std::optional<std::string>& start);
// Switches launch at login off, then removes the installed copy that runs (null) or refuses; a
// refused copy keeps running with launch at login off. Asking the shell to exit is the caller's,
// once the reply is sent.
Result<nlohmann::json> remove_app_command(App& app);

// remove_app_command for a given program file (none: its path could not be found).
Result<nlohmann::json> remove_app_at(App& app, const std::optional<std::filesystem::path>& program);

}  // namespace tw
