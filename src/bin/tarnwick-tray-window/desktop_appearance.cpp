#include "desktop_appearance.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstring>
#include <functional>
#include <utility>

namespace tw::window_program {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kGnome = "org.gnome.desktop.interface";
constexpr const char* kKde = "org.kde.kdeglobals.KDE";

// GTK's own values, kept for a desktop that later says it has no preference.
gboolean own_prefer_dark = FALSE;
gboolean own_animations = TRUE;
// Told once, when the first read has been applied or there is nothing to read.
std::function<void()> first_read_done;

void tell_first_read() {
  if (auto done = std::exchange(first_read_done, nullptr)) done();
}

void set_bool(const char* property, gboolean value) {
  g_object_set(gtk_settings_get_default(), property, value, nullptr);
}

// One setting as the portal gives it; values may come wrapped in extra variants.
void apply(const char* ns, const char* key, GVariant* value) {
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  if (std::strcmp(ns, kAppearance) == 0 && std::strcmp(key, "color-scheme") == 0 &&
      g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    // 1 prefers dark, 2 prefers light, anything else states no preference.
    guint32 scheme = g_variant_get_uint32(inner);
    set_bool("gtk-application-prefer-dark-theme",
             scheme == 1 ? TRUE : scheme == 2 ? FALSE : own_prefer_dark);
  } else if (std::strcmp(ns, kGnome) == 0 && std::strcmp(key, "enable-animations") == 0 &&
             g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN)) {
    set_bool("gtk-enable-animations", g_variant_get_boolean(inner));
  } else if (std::strcmp(ns, kKde) == 0 && std::strcmp(key, "AnimationDurationFactor") == 0 &&
             g_variant_is_of_type(inner, G_VARIANT_TYPE_DOUBLE)) {
    set_bool("gtk-enable-animations", g_variant_get_double(inner) > 0.0 ? own_animations : FALSE);
  }
  g_variant_unref(inner);
}

void on_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                GVariant* parameters, gpointer) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const char* ns = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
  apply(ns, key, value);
  g_variant_unref(value);
}

void on_read_all(GObject* source, GAsyncResult* result, gpointer) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply == nullptr) return tell_first_read();  // no portal, or one without settings
  GVariantIter* namespaces = nullptr;
  g_variant_get(reply, "(a{sa{sv}})", &namespaces);
  const char* ns = nullptr;
  GVariantIter* keys = nullptr;
  while (g_variant_iter_loop(namespaces, "{&sa{sv}}", &ns, &keys)) {
    const char* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_loop(keys, "{&sv}", &key, &value)) apply(ns, key, value);
  }
  g_variant_iter_free(namespaces);
  g_variant_unref(reply);
  tell_first_read();
}

void on_bus(GObject*, GAsyncResult* result, gpointer) {
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  if (bus == nullptr) return tell_first_read();
  // Subscribed before the first read, so a change in between is not lost; only the portal's own
  // signal counts, not one another client of the bus sends us. The connection and the
  // subscription last as long as the program.
  g_dbus_connection_signal_subscribe(bus, kPortal, kSettings, "SettingChanged", kPortalPath,
                                     nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_changed, nullptr,
                                     nullptr);
  const char* wanted[] = {kAppearance, kGnome, kKde, nullptr};
  g_dbus_connection_call(bus, kPortal, kPortalPath, kSettings, "ReadAll",
                         g_variant_new("(^as)", wanted), G_VARIANT_TYPE("(a{sa{sv}})"),
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_read_all, nullptr);
}

bool ends_with(const char* text, const char* end) {
  return text != nullptr && g_str_has_suffix(text, end);
}

}  // namespace

bool desktop_prefers_dark() {
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
               "gtk-theme-name", &theme, nullptr);
  const char* forced = g_getenv("GTK_THEME");  // "Name" or "Name:variant"
  const char* named = forced != nullptr ? forced : theme;
  bool dark = prefer_dark || ends_with(named, "-dark") || ends_with(named, "-Dark") ||
              (forced != nullptr && ends_with(forced, ":dark"));
  g_free(theme);
  return dark;
}

void follow_desktop_appearance(std::function<void()> read) {
  first_read_done = std::move(read);
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &own_prefer_dark,
               "gtk-enable-animations", &own_animations, nullptr);
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr);
}

}  // namespace tw::window_program
