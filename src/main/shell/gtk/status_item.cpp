#include "shell/gtk/status_item.h"

#include <libayatana-appindicator/app-indicator-enum-types.h>

#include <cstring>
#include <utility>

namespace tw::shell::gtk {

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItem = "org.kde.StatusNotifierItem";

// What the indicator would have put on the bus itself, so panels see the same item.
constexpr const char* kItemXml = R"(<node>
  <interface name="org.kde.StatusNotifierItem">
    <method name="Scroll"><arg type="i" name="delta" direction="in"/><arg type="s" name="orientation" direction="in"/></method>
    <method name="SecondaryActivate"><arg type="i" name="x" direction="in"/><arg type="i" name="y" direction="in"/></method>
    <method name="XAyatanaSecondaryActivate"><arg type="u" name="timestamp" direction="in"/></method>
    <signal name="NewIcon"/>
    <signal name="NewIconThemePath"><arg type="s" name="icon_theme_path"/></signal>
    <signal name="NewAttentionIcon"/>
    <signal name="NewStatus"><arg type="s" name="status"/></signal>
    <signal name="XAyatanaNewLabel"><arg type="s" name="label"/><arg type="s" name="guide"/></signal>
    <signal name="NewTitle"/>
    <property name="Id" type="s" access="read"/>
    <property name="Category" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconAccessibleDesc" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionAccessibleDesc" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <property name="XAyatanaOrderingIndex" type="u" access="read"/>
  </interface>
</node>)";

GDBusInterfaceInfo* item_interface() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return node->interfaces[0];
}

GVariant* text(const char* value) { return g_variant_new_string(value != nullptr ? value : ""); }

// The enum's nick, which is the value the StatusNotifierItem protocol uses ("Active").
GVariant* nick(GType type, int value) {
  auto* values = static_cast<GEnumClass*>(g_type_class_ref(type));
  GEnumValue* found = g_enum_get_value(values, value);
  GVariant* out = text(found != nullptr ? found->value_nick : nullptr);
  g_type_class_unref(values);
  return out;
}

// The indicator's object path, as the indicator forms it (its menu is exported below it).
std::string item_path(const std::string& id) {
  std::string path = "/org/ayatana/NotificationItem/";
  for (char c : id) path += g_ascii_isalnum(c) ? c : '_';
  return path;
}

StatusItem* self_of(gpointer data) { return static_cast<StatusItem*>(data); }

}  // namespace

StatusItem::StatusItem(GDBusConnection* bus, const std::string& id, const char* icon_name)
    : bus_(bus), path_(item_path(id)) {
  // The indicator's own bus requests answer on this context, which nothing runs; the tasks
  // waiting on it keep it.
  GMainContext* never_runs = g_main_context_new();
  g_main_context_push_thread_default(never_runs);
  indicator_ = app_indicator_new(id.c_str(), icon_name, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  g_main_context_pop_thread_default(never_runs);
  g_main_context_unref(never_runs);

  g_signal_connect(indicator_, "new-icon", G_CALLBACK(+[](AppIndicator*, gpointer self) {
                     self_of(self)->emit("NewIcon", nullptr);
                   }),
                   this);
  g_signal_connect(indicator_, "new-attention-icon", G_CALLBACK(+[](AppIndicator*, gpointer self) {
                     self_of(self)->emit("NewAttentionIcon", nullptr);
                   }),
                   this);
  g_signal_connect(indicator_, "new-status",
                   G_CALLBACK(+[](AppIndicator*, const char* status, gpointer self) {
                     self_of(self)->emit("NewStatus", g_variant_new("(s)", status));
                   }),
                   this);
  g_signal_connect(indicator_, "new-icon-theme-path",
                   G_CALLBACK(+[](AppIndicator*, const char* path, gpointer self) {
                     self_of(self)->emit("NewIconThemePath",
                                         g_variant_new("(s)", path != nullptr ? path : ""));
                   }),
                   this);
  g_signal_connect(
      indicator_, "new-label",
      G_CALLBACK(+[](AppIndicator*, const char* label, const char* guide, gpointer self) {
        self_of(self)->emit("XAyatanaNewLabel", g_variant_new("(ss)", label, guide));
      }),
      this);
  g_signal_connect(indicator_, "notify::title",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                     self_of(self)->emit("NewTitle", nullptr);
                   }),
                   this);
}

StatusItem::~StatusItem() {
  if (watcher_watch_ != 0) g_bus_unwatch_name(watcher_watch_);
  forget_registration_call();
  if (registration_ != 0) g_dbus_connection_unregister_object(bus_, registration_);
  leave_system_tray();
  g_signal_handlers_disconnect_by_data(indicator_, this);
  g_object_unref(indicator_);
}

void StatusItem::start() {
  if (bus_ == nullptr) {
    show_in_system_tray();
    return;
  }
  static const GDBusInterfaceVTable calls = {
      // Scrolling and the middle click do nothing in the tray.
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
         GDBusMethodInvocation* invocation,
         gpointer) { g_dbus_method_invocation_return_value(invocation, nullptr); },
      [](GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
         gpointer self) { return self_of(self)->property(name); },
      nullptr,
      {}};
  registration_ = g_dbus_connection_register_object(bus_, path_.c_str(), item_interface(), &calls,
                                                    this, nullptr, nullptr);
  if (registration_ == 0) {
    // The path is taken (another item of the same id): the system tray may still show it.
    show_in_system_tray();
    return;
  }
  watcher_watch_ = g_bus_watch_name_on_connection(
      bus_, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char* owner, gpointer self) {
        self_of(self)->on_watcher(owner);
      },
      [](GDBusConnection*, const char*, gpointer self) { self_of(self)->on_watcher(nullptr); },
      this, nullptr);
}

// A watcher has come (owner) or gone (null). One that comes gets the item, as a panel restarted;
// an answer still due from one before it no longer counts.
void StatusItem::on_watcher(const char* owner) {
  forget_registration_call();
  if (owner == nullptr) {
    show_in_system_tray();
    return;
  }
  cancel_ = g_cancellable_new();
  g_dbus_connection_call(
      bus_, owner, kWatcherPath, kWatcher, "RegisterStatusNotifierItem",
      g_variant_new("(s)", path_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancel_,
      [](GObject* source, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        bool accepted = reply != nullptr;
        bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (reply != nullptr) g_variant_unref(reply);
        if (error != nullptr) g_error_free(error);
        if (!cancelled) self_of(self)->registered(accepted);
      },
      this);
}

void StatusItem::forget_registration_call() {
  if (cancel_ == nullptr) return;
  g_cancellable_cancel(cancel_);
  g_object_unref(std::exchange(cancel_, nullptr));
}

// A watcher that refuses the item leaves it to the system tray, as the indicator would.
void StatusItem::registered(bool ok) {
  if (ok) {
    leave_system_tray();
  } else {
    show_in_system_tray();
  }
}

void StatusItem::show_in_system_tray() {
  if (system_tray_icon_ != nullptr) return;
  system_tray_icon_ = APP_INDICATOR_GET_CLASS(indicator_)->fallback(indicator_);
}

void StatusItem::leave_system_tray() {
  if (system_tray_icon_ == nullptr) return;
  APP_INDICATOR_GET_CLASS(indicator_)
      ->unfallback(indicator_, std::exchange(system_tray_icon_, nullptr));
}

void StatusItem::emit(const char* signal, GVariant* parameters) {
  if (registration_ == 0) {
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return;
  }
  g_dbus_connection_emit_signal(bus_, nullptr, path_.c_str(), kItem, signal, parameters, nullptr);
}

GVariant* StatusItem::property(const char* name) const {
  AppIndicator* i = indicator_;
  if (std::strcmp(name, "Id") == 0) return text(app_indicator_get_id(i));
  if (std::strcmp(name, "Category") == 0) {
    return nick(APP_INDICATOR_TYPE_INDICATOR_CATEGORY, app_indicator_get_category(i));
  }
  if (std::strcmp(name, "Status") == 0) {
    return nick(APP_INDICATOR_TYPE_INDICATOR_STATUS, app_indicator_get_status(i));
  }
  if (std::strcmp(name, "IconName") == 0) return text(app_indicator_get_icon(i));
  if (std::strcmp(name, "IconAccessibleDesc") == 0) return text(app_indicator_get_icon_desc(i));
  if (std::strcmp(name, "AttentionIconName") == 0) return text(app_indicator_get_attention_icon(i));
  if (std::strcmp(name, "AttentionAccessibleDesc") == 0) {
    return text(app_indicator_get_attention_icon_desc(i));
  }
  if (std::strcmp(name, "Title") == 0) {
    const char* title = app_indicator_get_title(i);
    return text(title != nullptr ? title : g_get_application_name());
  }
  if (std::strcmp(name, "IconThemePath") == 0) return text(app_indicator_get_icon_theme_path(i));
  if (std::strcmp(name, "Menu") == 0) {
    GObject* server = nullptr;
    g_object_get(i, "dbus-menu-server", &server, nullptr);
    gchar* menu = nullptr;
    if (server != nullptr) {
      g_object_get(server, "dbus-object", &menu, nullptr);
      g_object_unref(server);
    }
    GVariant* out = g_variant_new_object_path(menu != nullptr ? menu : "/");
    g_free(menu);
    return out;
  }
  if (std::strcmp(name, "XAyatanaLabel") == 0) return text(app_indicator_get_label(i));
  if (std::strcmp(name, "XAyatanaLabelGuide") == 0) return text(app_indicator_get_label_guide(i));
  // No order asked for, which the indicator sends as 0.
  if (std::strcmp(name, "XAyatanaOrderingIndex") == 0) return g_variant_new_uint32(0);
  return nullptr;
}

}  // namespace tw::shell::gtk
