// The desktop services a panel and a notification daemon give, stood in for on the private
// desktop's session bus (with_desktop.sh starts it), so the programs under test meet a desktop
// with a tray area and a notification server, and nothing the machine has installed is started:
//   org.kde.StatusNotifierWatcher with a host registered (left out with --no-tray-area);
//   org.freedesktop.Notifications, answering as a server with actions does, plus
//   dev.tarnwick.StandIn.Click(u id, s token): the user clicks notification `id` (its default
//   action), with the desktop's activation token `token`; dev.tarnwick.StandIn.Latest() -> u: the
//   id of the latest notification. Like a server that keeps notifications in a history, it never
//   closes one by itself.
// Usage: desktop_standins [--no-tray-area] READY_FILE. READY_FILE is written once every name is
// owned; it ends when the bus goes away.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

constexpr const char* kNotificationsXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="dev.tarnwick.StandIn">
    <method name="Click"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
    <method name="Latest"><arg type="u" direction="out"/></method>
  </interface>
</node>)";

constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kNotifications = "org.freedesktop.Notifications";

struct StandIns {
  bool tray_area = true;
  std::string ready_file;
  int names_wanted = 0;
  int names_owned = 0;
  guint32 last_id = 0;
  GMainLoop* loop = nullptr;
};

void emit(GDBusConnection* bus, const char* signal, GVariant* parameters) {
  g_dbus_connection_emit_signal(bus, nullptr, kNotificationsPath, kNotifications, signal,
                                parameters, nullptr);
}

void on_watcher_call(GDBusConnection*, const char*, const char*, const char*, const char*,
                     GVariant*, GDBusMethodInvocation* invocation, gpointer) {
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_watcher_property(GDBusConnection*, const char*, const char*, const char*,
                              const char* name, GError**, gpointer) {
  if (std::strcmp(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (std::strcmp(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  return g_variant_new_strv(nullptr, 0);
}

void on_notifications_call(GDBusConnection* bus, const char*, const char*, const char*,
                           const char* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer data) {
  auto* standins = static_cast<StandIns*>(data);
  if (std::strcmp(method, "GetCapabilities") == 0) {
    const char* capabilities[] = {"actions", "body", nullptr};
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(^as)", capabilities));
  } else if (std::strcmp(method, "Notify") == 0) {
    guint32 replaces = 0;
    g_variant_get_child(parameters, 1, "u", &replaces);
    guint32 id = replaces != 0 ? replaces : ++standins->last_id;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (std::strcmp(method, "CloseNotification") == 0) {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    emit(bus, "NotificationClosed", g_variant_new("(uu)", id, 3u));
  } else if (std::strcmp(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "desktop-standins", "Tarnwick tests", "1", "1.2"));
  } else if (std::strcmp(method, "Click") == 0) {
    guint32 id = 0;
    const char* token = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &token);
    // What a server does for a click on the body: the token first, then the action, then closed
    // (reason 2: dismissed by the user).
    if (token[0] != '\0') emit(bus, "ActivationToken", g_variant_new("(us)", id, token));
    emit(bus, "ActionInvoked", g_variant_new("(us)", id, "default"));
    emit(bus, "NotificationClosed", g_variant_new("(uu)", id, 2u));
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (std::strcmp(method, "Latest") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", standins->last_id));
  }
}

void on_name(GDBusConnection*, const char*, gpointer data) {
  auto* standins = static_cast<StandIns*>(data);
  if (++standins->names_owned < standins->names_wanted) return;
  if (FILE* ready = std::fopen(standins->ready_file.c_str(), "w")) std::fclose(ready);
}

void on_name_lost(GDBusConnection*, const char* name, gpointer data) {
  // Another owner, or the bus has gone: either way there is nothing left to stand in for.
  std::fprintf(stderr, "desktop_standins: lost %s\n", name);
  g_main_loop_quit(static_cast<StandIns*>(data)->loop);
}

void export_object(GDBusConnection* bus, const char* xml, const char* path,
                   const GDBusInterfaceVTable& vtable, StandIns* standins) {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
  for (GDBusInterfaceInfo** iface = node->interfaces; *iface != nullptr; ++iface) {
    g_dbus_connection_register_object(bus, path, *iface, &vtable, standins, nullptr, nullptr);
  }
  g_dbus_node_info_unref(node);
}

}  // namespace

int main(int argc, char** argv) {
  StandIns standins;
  int at = 1;
  if (at < argc && std::strcmp(argv[at], "--no-tray-area") == 0) {
    standins.tray_area = false;
    ++at;
  }
  if (at + 1 != argc) {
    std::fprintf(stderr, "usage: desktop_standins [--no-tray-area] READY_FILE\n");
    return 2;
  }
  standins.ready_file = argv[at];
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) {
    std::fprintf(stderr, "desktop_standins: no session bus\n");
    return 1;
  }
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  standins.loop = g_main_loop_new(nullptr, FALSE);

  standins.names_wanted = standins.tray_area ? 2 : 1;
  static const GDBusInterfaceVTable notifications{on_notifications_call, nullptr, nullptr, {}};
  export_object(bus, kNotificationsXml, kNotificationsPath, notifications, &standins);
  g_bus_own_name_on_connection(bus, kNotifications, G_BUS_NAME_OWNER_FLAGS_NONE, on_name,
                               on_name_lost, &standins, nullptr);
  if (standins.tray_area) {
    static const GDBusInterfaceVTable watcher{on_watcher_call, on_watcher_property, nullptr, {}};
    export_object(bus, kWatcherXml, "/StatusNotifierWatcher", watcher, &standins);
    g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                 on_name, on_name_lost, &standins, nullptr);
  }
  g_signal_connect(bus, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer loop) {
                     g_main_loop_quit(static_cast<GMainLoop*>(loop));
                   }),
                   standins.loop);
  g_main_loop_run(standins.loop);
  return 0;
}
