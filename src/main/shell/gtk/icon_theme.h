#pragma once
// The program's icon theme as the desktop sees it. Installed, panels and notification servers find
// its icons by name; otherwise (a program run from its build folder, or installed where the
// desktop does not look) the shell writes the copy it carries (AppConfig::icon_theme) into
// $XDG_CACHE_HOME/<identifier>/icons and points at that. Main thread only.

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "shell/shell.h"

namespace tw::shell::gtk {

// Writes `files` under `base` (paths inside it, e.g. "hicolor/22x22/status/x.png"), each file
// only when its bytes differ, so a panel never meets a half-written icon. A path that would leave
// `base` is refused.
Status write_icon_theme(const std::filesystem::path& base, const std::vector<ThemeFile>& files);

class IconTheme {
 public:
  IconTheme() = default;
  ~IconTheme();
  IconTheme(const IconTheme&) = delete;
  IconTheme& operator=(const IconTheme&) = delete;

  // After the toolkit has started.
  void install(const AppConfig& config);

  // Whether the desktop's icon theme has an icon of this name.
  bool installed(const std::string& name) const;
  // Where a panel finds the icon `name` as an icon theme path: "" when the desktop's theme has it,
  // else our copy's folder (written on first use); none when that cannot be written.
  std::optional<std::string> search_path_for(const std::string& name);
  // For services that take an icon name or a file, not a theme path: `name` when the desktop's
  // theme has it, else our copy of `file` (a path inside the theme, e.g.
  // "hicolor/48x48/apps/<name>.png"); none when neither is there.
  std::optional<std::string> name_or_file(const std::string& name, const std::string& file);

 private:
  std::optional<std::filesystem::path> copy();

  std::string identifier_;
  std::vector<ThemeFile> files_;
  // The desktop's own: AppIndicator adds every icon theme path it is given to GTK's default theme.
  GtkIconTheme* desktop_ = nullptr;
  std::optional<Result<std::filesystem::path>> written_;  // tried once
};

}  // namespace tw::shell::gtk
