#pragma once
// tray.json in the per-user application-data folder: the tray's own few settings.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.h"

namespace tw {

// The stored object; an empty object when missing, unreadable, invalid or not an object. A byte
// order mark before it is skipped.
nlohmann::json read_tray_settings(App& app);
// Sets one key and rewrites the file whole; failures are silent.
void write_tray_setting(App& app, const std::string& key, const nlohmann::json& value);
// Sets every key of the object `changes` in one rewrite, so a crash leaves all of them or none.
void write_tray_settings(App& app, const nlohmann::json& changes);
// "agent" or "full", else none.
std::optional<std::string> app_mode(App& app);

}  // namespace tw
