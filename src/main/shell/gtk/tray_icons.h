#pragma once
// Menu-bar icons by id, as AppIndicator (StatusNotifierItem) entries with a GtkMenu. Main thread
// only.
//
// An indicator has no tooltip: the text is shown as its title. Its image is a file name in an icon
// folder, so each image is written to a private cache folder under a new name (panels cache icons
// by name) and the previous file is removed. Template images are used as they are.

#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/shell.h"

namespace tw::shell::gtk {

class TrayIcons {
 public:
  void install(const AppConfig& config) { identifier_ = config.identifier; }

  Status create(const TrayIcon& icon, std::function<void(const std::string&)> on_menu,
                std::function<void(const TrayIconEvent&)> on_icon);
  bool has(const std::string& id) const { return trays_.count(id) != 0; }
  Status set_state(const std::string& id, const TrayState& state);

 private:
  struct Entry {
    std::string id;
    AppIndicator* indicator = nullptr;
    std::function<void(const std::string&)> on_menu;
    std::function<void(const TrayIconEvent&)> on_icon;
    std::string tooltip;
    std::filesystem::path image_file;
    unsigned generation = 0;
  };

  Entry* find(const std::string& id);
  Status write_image(Entry& entry, const Image& image);
  GtkWidget* build_menu(Entry& entry, const Menu& menu);

  std::string identifier_;
  std::map<std::string, std::unique_ptr<Entry>> trays_;
};

}  // namespace tw::shell::gtk
