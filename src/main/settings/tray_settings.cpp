#include "settings/tray_settings.h"

namespace tw {

// Stand-in until the settings store lands.
nlohmann::json read_tray_settings(App&) { return nlohmann::json::object(); }
void write_tray_setting(App&, const std::string&, const nlohmann::json&) {}
std::optional<std::string> app_mode(App&) { return std::nullopt; }

}  // namespace tw
