#pragma once
// Menu-bar icons by id, as AppIndicator entries with a GtkMenu, each put on the session bus as a
// StatusNotifierItem by its StatusItem (status_item.h). Main thread only.
//
// An indicator has no tooltip: the text is shown as its title. Its image is an icon name that the
// panel looks up, in the icon theme path it is given first. An image named in the program's icon
// theme is shown by that name: the panel then draws it at its own size from the sizes drawn for
// it, or recolours its symbolic form (a template image tinted by the desktop). With the theme
// installed no path is given, so the panel's own theme settings apply; otherwise the path is the
// copy the shell writes (icon_theme.h). An image without a name is written to a private cache
// folder under a new name each time (panels cache icons by name) and shown as it is.
//
// When the panel shows an icon's menu (it asks the menu's root to get ready, or tells it that it
// opened), the icon's handler hears TrayIconEvent::Kind::MenuOpened.

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/gtk/icon_theme.h"
#include "shell/gtk/status_item.h"
#include "shell/shell.h"

namespace tw::shell::gtk {

class TrayIcons {
 public:
  // `bus` is the tray's session connection (null without a session bus), kept by the caller.
  void install(const AppConfig& config, IconTheme* theme, GDBusConnection* bus) {
    identifier_ = config.identifier;
    theme_ = theme;
    bus_ = bus;
  }

  Status create(const TrayIcon& icon, std::function<void(const std::string&)> on_menu,
                std::function<void(const TrayIconEvent&)> on_icon);
  bool has(const std::string& id) const { return trays_.count(id) != 0; }
  Status set_state(const std::string& id, const TrayState& state);

 private:
  struct Entry {
    std::string id;
    std::unique_ptr<StatusItem> item;
    std::function<void(const std::string&)> on_menu;
    std::function<void(const TrayIconEvent&)> on_icon;
    std::string tooltip;
    std::filesystem::path image_file;
    unsigned generation = 0;
  };

  Entry* find(const std::string& id);
  Status show_image(Entry& entry, const Image& image);
  Status write_image(Entry& entry, const Image& image);
  GtkWidget* build_menu(Entry& entry, const Menu& menu);
  // Sets the menu, and listens for the panel showing it.
  void set_menu(Entry& entry, const Menu& menu);

  std::string identifier_;
  IconTheme* theme_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::map<std::string, std::unique_ptr<Entry>> trays_;
};

}  // namespace tw::shell::gtk
