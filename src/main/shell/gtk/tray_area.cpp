#include "shell/gtk/tray_area.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <string>
#include <utility>

namespace tw::shell::gtk {

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

}  // namespace

TrayAreaWatch::~TrayAreaWatch() { stop(); }

void TrayAreaWatch::start(std::function<void()> missing) {
  if (started_) return;
  started_ = true;
  missing_ = std::move(missing);
  cancel_ = g_cancellable_new();
  name_watch_ = g_bus_watch_name(
      G_BUS_TYPE_SESSION, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection* bus, const char*, const char*, gpointer self) {
        static_cast<TrayAreaWatch*>(self)->ask(bus);
      },
      nullptr, this, nullptr);
  timer_ = g_timeout_add_seconds(
      kTrayAreaWaitSeconds,
      [](gpointer data) {
        auto* self = static_cast<TrayAreaWatch*>(data);
        self->timer_ = 0;
        if (x11_system_tray()) {
          self->found();
        } else {
          auto tell = std::move(self->missing_);
          self->stop();
          if (tell) tell();
        }
        return gboolean{G_SOURCE_REMOVE};
      },
      this);
}

// The watcher is there: does a host show its items? A host that registers later says so.
void TrayAreaWatch::ask(GDBusConnection* bus) {
  if (bus_ == nullptr) {
    bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
    host_signal_ = g_dbus_connection_signal_subscribe(
        bus_, nullptr, kWatcher, "StatusNotifierHostRegistered", kWatcherPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
           gpointer self) { static_cast<TrayAreaWatch*>(self)->found(); },
        this, nullptr);
  }
  g_dbus_connection_call(
      bus, kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, cancel_,
      [](GObject* source, GAsyncResult* result, gpointer self) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (reply == nullptr) return;  // cancelled, or a watcher without the property
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        bool host = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
        g_variant_unref(value);
        g_variant_unref(reply);
        if (host) static_cast<TrayAreaWatch*>(self)->found();
      },
      this);
}

void TrayAreaWatch::found() {
  missing_ = nullptr;
  stop();
}

void TrayAreaWatch::stop() {
  if (cancel_ != nullptr) {
    g_cancellable_cancel(cancel_);
    g_object_unref(std::exchange(cancel_, nullptr));
  }
  if (name_watch_ != 0) g_bus_unwatch_name(std::exchange(name_watch_, 0));
  if (timer_ != 0) g_source_remove(std::exchange(timer_, 0));
  if (bus_ != nullptr) {
    if (host_signal_ != 0) g_dbus_connection_signal_unsubscribe(bus_, std::exchange(host_signal_, 0));
    g_object_unref(std::exchange(bus_, nullptr));
  }
}

// An XEmbed system tray (the _NET_SYSTEM_TRAY_S<screen> selection has an owner).
bool TrayAreaWatch::x11_system_tray() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  GdkScreen* screen = gdk_display_get_default_screen(display);
  std::string selection =
      "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  return XGetSelectionOwner(xdisplay, XInternAtom(xdisplay, selection.c_str(), False)) != 0;
#else
  return false;
#endif
}

}  // namespace tw::shell::gtk
