#pragma once
// The XDG base folders of the user.

#include <filesystem>
#include <optional>

namespace tw::shell::gtk {

// `value` when it is an absolute path (the XDG rule: relative values are ignored), else
// `home`/`fallback`, else none.
std::optional<std::filesystem::path> xdg_base(const char* value,
                                              const std::optional<std::filesystem::path>& home,
                                              const char* fallback);

// From the environment: XDG_CONFIG_HOME (~/.config), XDG_DATA_HOME (~/.local/share),
// XDG_CACHE_HOME (~/.cache); the home as tw::files::user_home() finds it.
std::optional<std::filesystem::path> config_home();
std::optional<std::filesystem::path> data_home();
std::optional<std::filesystem::path> cache_home();

}  // namespace tw::shell::gtk
