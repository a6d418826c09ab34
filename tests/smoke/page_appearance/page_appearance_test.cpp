// The real window follows the desktop: a stand-in settings portal on the private session bus
// says "dark" and "no animations", then switches to "light"; the page's own theme script and
// styles must follow in the web view. A change signalled by another client of the bus, not the
// portal, changes nothing. With the desktop asking for its portal (GTK_USE_PORTAL), the folder
// dialog is the portal's chooser, over the window. Needs a display and a session bus
// (with_desktop.sh).

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "asset_table.h"
#include "content_security_policy.h"
#include "main_window_capability.h"
#include "probe_run.h"
#include "shell/gtk/gtk_shell.h"

namespace tw::shell::gtk {
namespace {

using nlohmann::json;

const char* kIndexHtml =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>appearance</title>"
    "<script src=\"theme.js\"></script><link rel=\"stylesheet\" href=\"style.css\">"
    "<script src=\"probe.js\" defer></script></head><body>probe</body></html>";

const char* kProbeJs = R"JS(
// As the page's first script runs: the desktop's settings are there before anything paints.
const atStart = {
  dark: matchMedia("(prefers-color-scheme: dark)").matches,
  reducedMotion: matchMedia("(prefers-reduced-motion: reduce)").matches,
};
(async () => {
  const dark = matchMedia("(prefers-color-scheme: dark)");
  const look = () => ({
    background: getComputedStyle(document.body).backgroundColor,
    rootClass: document.documentElement.className,
    reducedMotion: matchMedia("(prefers-reduced-motion: reduce)").matches,
  });
  // Widths of a run of narrow and of wide letters in each kind of element: equal only in the
  // monospaced form.
  const runs = () => {
    const out = {};
    for (const [name, tag, cls] of [["text", "span", ""], ["button", "button", ""], ["link", "a", ""],
                                    ["heading", "h1", ""], ["mono", "span", "mono"], ["code", "code", ""]]) {
      const widths = ["iiiiiiiiii", "mmmmmmmmmm"].map((letters) => {
        const el = document.createElement(tag);
        el.className = cls;
        el.textContent = letters;
        document.body.append(el);
        const range = document.createRange();
        range.selectNodeContents(el);
        return range.getBoundingClientRect().width;
      });
      out[name] = widths[1] / widths[0];
    }
    return out;
  };
  const until = (ready) => new Promise((resolve) => {
    const started = Date.now();
    const poll = () => (ready() || Date.now() - started > 60000 ? resolve() : setTimeout(poll, 20));
    poll();
  });
  await new Promise((resolve) => document.readyState === "complete"
      ? resolve() : addEventListener("load", resolve));
  // The portal's answer carries both settings; each reaches the page in its own time.
  const reduced = matchMedia("(prefers-reduced-motion: reduce)");
  await until(() => dark.matches && reduced.matches && document.documentElement.classList.contains("dark"));
  const first = look();
  // Another client says light; then the portal itself says animations are on.
  await bridge.core.invoke("impostor_says_light", {});
  await until(() => !reduced.matches);
  const afterImpostor = look();
  await bridge.core.invoke("desktop_turns_light", {});
  await until(() => !dark.matches && document.documentElement.classList.contains("light"));
  const font = (await document.fonts.load("15px Recursive")).map((face) => face.status).join();
  const picked = await bridge.core.invoke("pick", {}).catch((e) => "failed: " + e);
  await bridge.core.invoke("report", { atStart, first, afterImpostor, after: look(), font,
                                       runs: runs(), picked });
})();
)JS";

const char* kPortalXml =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='ReadAll'><arg type='as' direction='in'/>"
    "<arg type='a{sa{sv}}' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface>"
    "<interface name='org.freedesktop.portal.FileChooser'>"
    "<method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<property name='version' type='u' access='read'/>"
    "</interface></node>";

// What the portal's chooser was asked, and the folder it answers with.
struct ChooserCall {
  std::string parent_window;
  std::string title;
  bool directory = false;
};
ChooserCall chooser_call;
std::string portal_choice() { return std::string(g_get_home_dir()) + "/chosen by the portal"; }

// The chooser's request object, named by its caller and its handle token; the choice is the
// request's Response signal.
void answer_open_file(GDBusMethodInvocation* invocation, GVariant* parameters) {
  const char* parent = nullptr;
  const char* title = nullptr;
  GVariant* options = nullptr;
  g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
  chooser_call.parent_window = parent;
  chooser_call.title = title;
  gboolean directory = FALSE;
  g_variant_lookup(options, "directory", "b", &directory);
  chooser_call.directory = directory != FALSE;
  const char* token = "t";
  g_variant_lookup(options, "handle_token", "&s", &token);
  const char* sender = g_dbus_method_invocation_get_sender(invocation);
  std::string request = "/org/freedesktop/portal/desktop/request/";
  for (const char* c = sender + 1; *c != '\0'; ++c) request += *c == '.' ? '_' : *c;
  request += std::string("/") + token;
  g_variant_unref(options);
  GDBusConnection* bus = g_dbus_method_invocation_get_connection(invocation);
  std::string caller = sender;
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
  gchar* uri = g_filename_to_uri(portal_choice().c_str(), nullptr, nullptr);
  const char* uris[] = {uri, nullptr};
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, -1));
  g_dbus_connection_emit_signal(bus, caller.c_str(), request.c_str(),
                                "org.freedesktop.portal.Request", "Response",
                                g_variant_new("(ua{sv})", 0u, &results), nullptr);
  g_free(uri);
}

GVariant* portal_version(GDBusConnection*, const char*, const char*, const char*, const char*,
                         GError**, gpointer) {
  return g_variant_new_uint32(3);
}

void answer_read_all(GDBusConnection*, const char*, const char*, const char*, const char* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "OpenFile") == 0) return answer_open_file(invocation, parameters);
  if (g_strcmp0(method, "ReadAll") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               "unknown method");
    return;
  }
  GVariantBuilder all;
  g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));
  GVariantBuilder appearance;
  g_variant_builder_init(&appearance, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&appearance, "{sv}", "color-scheme", g_variant_new_uint32(1));
  g_variant_builder_add(&all, "{sa{sv}}", "org.freedesktop.appearance", &appearance);
  GVariantBuilder gnome;
  g_variant_builder_init(&gnome, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&gnome, "{sv}", "enable-animations", g_variant_new_boolean(FALSE));
  g_variant_builder_add(&all, "{sa{sv}}", "org.gnome.desktop.interface", &gnome);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sa{sv}})", &all));
}

// Serves the portal's settings from this process, on the main loop the shell runs.
GDBusConnection* stand_in_portal() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return nullptr;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kPortalXml, nullptr);
  static const GDBusInterfaceVTable vtable = {answer_read_all, portal_version, nullptr, {}};
  for (GDBusInterfaceInfo** iface = info->interfaces; *iface != nullptr; ++iface) {
    g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", *iface, &vtable,
                                      nullptr, nullptr, nullptr);
  }
  g_dbus_node_info_unref(info);
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u /* do not queue */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (owned == nullptr) return nullptr;
  guint32 reply = 0;
  g_variant_get(owned, "(u)", &reply);
  g_variant_unref(owned);
  return reply == 1 ? bus : nullptr;  // primary owner
}

void emit_setting(GDBusConnection* bus, const char* ns, const char* key, GVariant* value) {
  g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/portal/desktop",
                                "org.freedesktop.portal.Settings", "SettingChanged",
                                g_variant_new("(ssv)", ns, key, value), nullptr);
}

// A connection of its own to the session bus, owning no name: any other client.
GDBusConnection* other_client() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (address == nullptr) return nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  return bus;
}

TEST(PageAppearance, SystemThemeFollowsTheDesktopsColourSchemeAndAnimationSetting) {
  GDBusConnection* portal = stand_in_portal();
  ASSERT_NE(portal, nullptr) << "could not stand in for the settings portal";
  // A desktop that wants its own dialogs through the portal says so to GTK.
  ::setenv("GTK_USE_PORTAL", "1", 1);

  GtkShell shell(TARNWICK_WINDOW_PROGRAM);
  json results;
  AppConfig config;
  config.identifier = "dev.tarnwick.appearance-probe";
  config.product_name = "Appearance probe";
  config.content_security_policy = tw::config::content_security_policy();
  config.allow_builtin = [](const std::string& label, const std::string& name) {
    return tw::config::MainWindowCapability::allowed(label, name);
  };
  config.window_icon_rgba.assign(32 * 32 * 4, 0x80);
  config.asset = [&](const std::string& path) -> std::optional<Asset> {
    if (path == "/index.html") return Asset{kIndexHtml, "text/html"};
    if (path == "/probe.js") return Asset{kProbeJs, "text/javascript"};
    auto file = tw::config::AssetTable::lookup(path);
    if (!file) return std::nullopt;
    return Asset{file->bytes, file->media_type};
  };

  AppHooks hooks;
  hooks.setup = [&]() -> Status {
    return shell.create_window({"main", "index.html", "Probe", 640, 480, 320, 240});
  };
  hooks.on_command = [&](CommandCall& call) {
    if (call.name == "impostor_says_light") {
      GDBusConnection* impostor = other_client();
      EXPECT_NE(impostor, nullptr);
      if (impostor != nullptr) {
        emit_setting(impostor, "org.freedesktop.appearance", "color-scheme",
                     g_variant_new_uint32(2));
        // A call after it on the same connection: the bus has taken the signal in before the
        // portal's below, which so reaches the window after it.
        GVariant* id = g_dbus_connection_call_sync(
            impostor, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (id != nullptr) g_variant_unref(id);
        g_object_unref(impostor);
      }
      emit_setting(portal, "org.gnome.desktop.interface", "enable-animations",
                   g_variant_new_boolean(TRUE));
      call.reply->resolve(nullptr);
    } else if (call.name == "desktop_turns_light") {
      emit_setting(portal, "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(2));
      call.reply->resolve(nullptr);
    } else if (call.name == "pick") {
      std::thread([&shell, reply = call.reply] {
        auto picked = shell.pick_folder(std::nullopt, "main");
        if (!picked) return reply->reject(picked.error());
        reply->resolve(picked->has_value() ? json(**picked) : json("cancelled"));
      }).detach();
    } else if (call.name == "report") {
      results = call.args;
      call.reply->resolve(nullptr);
      shell.exit(0);
    } else {
      return false;
    }
    return true;
  };
  hooks.on_exit_requested = [](ExitRequest&) {};

  Status ran = run_probe(shell, config, std::move(hooks), "page_appearance_test",
                         std::chrono::seconds(150));
  ASSERT_TRUE(ran.ok()) << ran.error();

  EXPECT_EQ(results["atStart"], json({{"dark", true}, {"reducedMotion", true}})) << results.dump(2);
  EXPECT_EQ(results["first"]["background"], "rgb(18, 17, 16)") << results.dump(2);
  EXPECT_EQ(results["first"]["rootClass"], "dark");
  EXPECT_EQ(results["first"]["reducedMotion"], true);
  EXPECT_EQ(results["afterImpostor"]["rootClass"], "dark") << results.dump(2);
  EXPECT_EQ(results["afterImpostor"]["reducedMotion"], false);
  EXPECT_EQ(results["after"]["background"], "rgb(250, 248, 243)") << results.dump(2);
  EXPECT_EQ(results["after"]["rootClass"], "light");
  EXPECT_EQ(results["font"], "loaded");
  EXPECT_EQ(results["picked"], portal_choice());
  EXPECT_EQ(chooser_call.title, "Choose a folder");
  EXPECT_TRUE(chooser_call.directory);
  EXPECT_EQ(chooser_call.parent_window.rfind("x11:", 0), 0u) << chooser_call.parent_window;
  // The page font's proportional form everywhere but in code.
  for (const char* name : {"text", "button", "link", "heading"}) {
    EXPECT_GT(results["runs"][name].get<double>(), 1.8) << name << " " << results["runs"].dump();
  }
  for (const char* name : {"mono", "code"}) {
    EXPECT_NEAR(results["runs"][name].get<double>(), 1.0, 0.02) << name << " " << results["runs"].dump();
  }
}

}  // namespace
}  // namespace tw::shell::gtk
