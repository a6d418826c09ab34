#include "shell/gtk/icon_theme.h"

#include "common/files.h"
#include "shell/gtk/single_instance.h"

namespace tw::shell::gtk {

namespace fs = std::filesystem;

Status write_icon_theme(const fs::path& base, const std::vector<ThemeFile>& files) {
  for (const ThemeFile& file : files) {
    fs::path relative = fs::path(file.path).lexically_normal();
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") {
      return fail("an icon outside the theme: " + file.path);
    }
    fs::path target = base / relative;
    std::string bytes(file.bytes.begin(), file.bytes.end());
    if (auto current = files::read_file(target); current && *current == bytes) continue;
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) return fail("cannot create " + target.parent_path().string() + ": " + error.message());
    if (auto written = files::write_file_atomic(target, bytes, 0644); !written) {
      return fail(written.error());
    }
  }
  return {};
}

IconTheme::~IconTheme() {
  if (desktop_ != nullptr) g_object_unref(desktop_);
}

void IconTheme::install(const AppConfig& config) {
  identifier_ = config.identifier;
  files_ = config.icon_theme;
  if (desktop_ == nullptr) {
    desktop_ = gtk_icon_theme_new();
    if (GdkScreen* screen = gdk_screen_get_default()) gtk_icon_theme_set_screen(desktop_, screen);
  }
}

bool IconTheme::installed(const std::string& name) const {
  return desktop_ != nullptr && gtk_icon_theme_has_icon(desktop_, name.c_str()) != FALSE;
}

// Tried once. A cache folder that cannot take it (full, read-only) leaves the stock icon, as it
// would any image: the tray works on, and says nothing of a cache it does not strictly need.
std::optional<fs::path> IconTheme::copy() {
  if (!written_) {
    auto folder = private_cache_folder(identifier_, "icons");
    if (folder) {
      Status written = write_icon_theme(*folder, files_);
      written_ = written ? Result<fs::path>(*folder) : Result<fs::path>(fail(written.error()));
    } else {
      written_ = Result<fs::path>(fail(folder.error()));
    }
  }
  if (!*written_) return std::nullopt;
  return **written_;
}

std::optional<std::string> IconTheme::search_path_for(const std::string& name) {
  if (installed(name)) return std::string();
  auto folder = copy();
  if (!folder) return std::nullopt;
  return folder->string();
}

std::optional<std::string> IconTheme::name_or_file(const std::string& name,
                                                   const std::string& file) {
  if (installed(name)) return name;
  bool carried = false;
  for (const ThemeFile& carried_file : files_) carried = carried || carried_file.path == file;
  auto folder = carried ? copy() : std::nullopt;
  if (!folder) return std::nullopt;
  return (*folder / file).string();
}

}  // namespace tw::shell::gtk
