#pragma once
// A tray icon on the session bus: the StatusNotifierItem that panels read, for an AppIndicator
// kept off the bus. Main thread only.
//
// An AppIndicator, as it is made, starts looking for the panel's watcher and fetching a bus
// connection of its own, both asynchronously and answered through GLib's thread pool in either
// order, and makes its proxy for the watcher on that connection once the watcher is found: found
// first, the proxy is made on none ("g_dbus_proxy_new: assertion 'G_IS_DBUS_CONNECTION
// (connection)' failed") and the icon never registers with the panel. Nothing outside the library
// can order the two, so the indicator is made on a main context that never runs: both answers
// wait there for good and it never reaches the bus itself. It still holds the icon's state,
// exports its menu (dbusmenu) and makes the XEmbed icon shown without a watcher; this item puts
// it on the bus over the connection it is given, with the indicator's own object path and
// properties, registers it with the watcher whenever one is there, and shows the XEmbed icon
// while none is.

#include <gio/gio.h>
#include <libayatana-appindicator/app-indicator.h>

#include <string>

namespace tw::shell::gtk {

class StatusItem {
 public:
  // The item for `id` with its stock icon; `bus` is the tray's session connection, or null
  // without a session bus (the icon then shows only in an XEmbed system tray).
  StatusItem(GDBusConnection* bus, const std::string& id, const char* icon_name);
  ~StatusItem();
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;

  // The indicator to give its title, image, menu and status, before and after start().
  AppIndicator* indicator() const { return indicator_; }
  const std::string& object_path() const { return path_; }
  // Whether the icon shows as an XEmbed icon now, for want of a watcher.
  bool in_system_tray() const { return system_tray_icon_ != nullptr; }

  // Puts the item on the bus and follows the watcher. Once only.
  void start();

 private:
  void on_watcher(const char* owner);
  void registered(bool ok);
  void forget_registration_call();
  void show_in_system_tray();
  void leave_system_tray();
  void emit(const char* signal, GVariant* parameters);
  GVariant* property(const char* name) const;

  GDBusConnection* bus_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  std::string path_;
  guint registration_ = 0;
  guint watcher_watch_ = 0;
  GCancellable* cancel_ = nullptr;
  GtkStatusIcon* system_tray_icon_ = nullptr;
};

}  // namespace tw::shell::gtk
