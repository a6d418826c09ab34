#include "shell/gtk/tray_icons.h"

#include <unistd.h>

#include <optional>

#include "common/files.h"
#include "shell/gtk/single_instance.h"

namespace tw::shell::gtk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFallbackIcon = "image-missing";

std::string no_tray(const std::string& id) { return "no tray icon with id " + id; }

// A file-name-safe form of the icon id.
std::string file_stem(const std::string& id) {
  std::string out;
  for (char c : id) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_';
    out += safe ? c : '_';
  }
  return out.empty() ? "tray" : out;
}

struct ItemContext {
  std::function<void(const std::string&)>* on_menu;
  std::string id;
  std::optional<bool> checked;  // check items: the mark the model gave
};

void on_item_activate(GtkMenuItem* item, gpointer data) {
  auto* context = static_cast<ItemContext*>(data);
  if (context->checked) {
    // The toolkit has already flipped the mark; only a redraw may change it, so a failed switch
    // leaves the model's state. Setting it activates the item again, hence the block.
    g_signal_handlers_block_by_func(item, reinterpret_cast<gpointer>(on_item_activate), data);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), *context->checked);
    g_signal_handlers_unblock_by_func(item, reinterpret_cast<gpointer>(on_item_activate), data);
  }
  if (*context->on_menu) (*context->on_menu)(context->id);
}

// The panel shows the menu: AboutToShow, or the "opened" event, reaches the menu's root item (a
// DbusmenuMenuitem). FALSE lets the item's own handling go on.
gboolean on_menu_shown(GObject*, gpointer data) {
  auto* on_icon = static_cast<std::function<void(const TrayIconEvent&)>*>(data);
  if (*on_icon) (*on_icon)(TrayIconEvent{TrayIconEvent::Kind::MenuOpened});
  return FALSE;
}

gboolean on_menu_event(GObject* root, const gchar*, GVariant*, guint, gpointer data) {
  return on_menu_shown(root, data);
}

}  // namespace

TrayIcons::Entry* TrayIcons::find(const std::string& id) {
  auto it = trays_.find(id);
  return it == trays_.end() ? nullptr : it->second.get();
}

Status TrayIcons::create(const TrayIcon& icon, std::function<void(const std::string&)> on_menu,
                         std::function<void(const TrayIconEvent&)> on_icon) {
  if (has(icon.id)) return fail("a tray icon with id " + icon.id + " already exists");
  auto entry = std::make_unique<Entry>();
  entry->id = icon.id;
  entry->on_menu = std::move(on_menu);
  entry->on_icon = std::move(on_icon);
  entry->tooltip = icon.tooltip;
  std::string indicator_id = icon.id == "main" ? identifier_ : identifier_ + "." + icon.id;
  entry->item = std::make_unique<StatusItem>(bus_, indicator_id, kFallbackIcon);
  AppIndicator* indicator = entry->item->indicator();
  app_indicator_set_title(indicator, icon.tooltip.c_str());
  // An image that cannot be shown leaves the stock icon; the icon and its menu still work.
  if (!icon.image.png.empty() || !icon.image.name.empty()) (void)show_image(*entry, icon.image);
  set_menu(*entry, icon.menu);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  // On the bus once whole: a panel reads it as soon as the watcher hands it over.
  entry->item->start();
  trays_[icon.id] = std::move(entry);
  return {};
}

Status TrayIcons::show_image(Entry& entry, const Image& image) {
  std::optional<std::string> path;
  if (!image.name.empty() && theme_ != nullptr) path = theme_->search_path_for(image.name);
  if (!path) {
    if (image.png.empty()) return fail("the tray image is empty");
    return write_image(entry, image);
  }
  app_indicator_set_icon_theme_path(entry.item->indicator(), path->c_str());
  app_indicator_set_icon_full(entry.item->indicator(), image.name.c_str(), entry.tooltip.c_str());
  if (!entry.image_file.empty()) ::unlink(entry.image_file.c_str());
  entry.image_file.clear();
  return {};
}

Status TrayIcons::write_image(Entry& entry, const Image& image) {
  auto folder = private_cache_folder(identifier_, "tray");
  if (!folder) return fail(folder.error());
  std::string name = file_stem(entry.id) + "-" + std::to_string(++entry.generation);
  fs::path file = *folder / (name + ".png");
  std::string bytes(image.png.begin(), image.png.end());
  if (auto written = tw::files::write_file_atomic(file, bytes, 0600); !written) {
    return fail(written.error());
  }
  app_indicator_set_icon_theme_path(entry.item->indicator(), folder->c_str());
  app_indicator_set_icon_full(entry.item->indicator(), name.c_str(), entry.tooltip.c_str());
  if (!entry.image_file.empty()) ::unlink(entry.image_file.c_str());
  entry.image_file = file;
  return {};
}

GtkWidget* TrayIcons::build_menu(Entry& entry, const Menu& menu) {
  GtkWidget* gtk_menu = gtk_menu_new();
  for (const auto& item : menu.items) {
    GtkWidget* widget = nullptr;
    switch (item.kind) {
      case MenuItemKind::Separator: widget = gtk_separator_menu_item_new(); break;
      case MenuItemKind::Check:
        widget = gtk_check_menu_item_new_with_label(item.label.c_str());
        // Set before connecting: setting the state of a check item activates it.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
        break;
      case MenuItemKind::Plain: widget = gtk_menu_item_new_with_label(item.label.c_str()); break;
    }
    gtk_widget_set_sensitive(widget, item.enabled);
    if (item.kind != MenuItemKind::Separator) {
      g_signal_connect_data(
          widget, "activate", G_CALLBACK(on_item_activate), new ItemContext{&entry.on_menu, item.id,
                                                 item.kind == MenuItemKind::Check
                                                     ? std::optional<bool>(item.checked)
                                                     : std::nullopt},
          [](gpointer data, GClosure*) { delete static_cast<ItemContext*>(data); }, GConnectFlags{});
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu), widget);
  }
  gtk_widget_show_all(gtk_menu);
  return gtk_menu;
}

Status TrayIcons::set_state(const std::string& id, const TrayState& state) {
  Entry* entry = find(id);
  if (entry == nullptr) return fail(no_tray(id));
  // The title first: the image file is written with it as its description.
  entry->tooltip = state.tooltip;
  app_indicator_set_title(entry->item->indicator(), state.tooltip.c_str());
  // Only the image can fail; the menu is set regardless.
  Status image = show_image(*entry, state.image);
  if (state.menu) set_menu(*entry, *state.menu);
  return image;
}

void TrayIcons::set_menu(Entry& entry, const Menu& menu) {
  app_indicator_set_menu(entry.item->indicator(), GTK_MENU(build_menu(entry, menu)));
  // Each menu set is exported under a root of its own; the old one goes with its signals.
  GObject* server = nullptr;
  g_object_get(entry.item->indicator(), "dbus-menu-server", &server, nullptr);
  if (server == nullptr) return;
  GObject* root = nullptr;
  g_object_get(server, "root-node", &root, nullptr);
  g_object_unref(server);
  if (root == nullptr) return;
  g_signal_connect(root, "about-to-show", G_CALLBACK(on_menu_shown), &entry.on_icon);
  g_signal_connect(root, "event::opened", G_CALLBACK(on_menu_event), &entry.on_icon);
  g_object_unref(root);
}

}  // namespace tw::shell::gtk
