#include "shell/gtk/xdg_paths.h"

#include <cstdlib>

#include "common/files.h"

namespace tw::shell::gtk {

namespace fs = std::filesystem;

std::optional<fs::path> xdg_base(const char* value, const std::optional<fs::path>& home,
                                 const char* fallback) {
  if (value != nullptr && value[0] == '/') return fs::path(value);
  if (!home) return std::nullopt;
  return *home / fallback;
}

namespace {
std::optional<fs::path> from_env(const char* variable, const char* fallback) {
  return xdg_base(std::getenv(variable), tw::files::user_home(), fallback);
}
}  // namespace

std::optional<fs::path> config_home() { return from_env("XDG_CONFIG_HOME", ".config"); }
std::optional<fs::path> data_home() { return from_env("XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> cache_home() { return from_env("XDG_CACHE_HOME", ".cache"); }

}  // namespace tw::shell::gtk
