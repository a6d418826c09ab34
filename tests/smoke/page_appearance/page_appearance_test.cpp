// The real window follows the desktop: a stand-in settings portal on the private session bus
// says "dark" and "no animations", then switches to "light"; the page's own theme script and
// styles must follow in the web view. Needs a display and a session bus (with_desktop.sh).

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>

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
  await bridge.core.invoke("desktop_turns_light", {});
  await until(() => !dark.matches && document.documentElement.classList.contains("light"));
  const font = (await document.fonts.load("15px Recursive")).map((face) => face.status).join();
  await bridge.core.invoke("report", { atStart, first, after: look(), font, runs: runs() });
})();
)JS";

const char* kPortalXml =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='ReadAll'><arg type='as' direction='in'/>"
    "<arg type='a{sa{sv}}' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface></node>";

void answer_read_all(GDBusConnection*, const char*, const char*, const char*, const char* method,
                     GVariant*, GDBusMethodInvocation* invocation, gpointer) {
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
  static const GDBusInterfaceVTable vtable = {answer_read_all, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", info->interfaces[0],
                                    &vtable, nullptr, nullptr, nullptr);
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

TEST(PageAppearance, SystemThemeFollowsTheDesktopsColourSchemeAndAnimationSetting) {
  GDBusConnection* portal = stand_in_portal();
  ASSERT_NE(portal, nullptr) << "could not stand in for the settings portal";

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
    if (call.name == "desktop_turns_light") {
      g_dbus_connection_emit_signal(portal, nullptr, "/org/freedesktop/portal/desktop",
                                    "org.freedesktop.portal.Settings", "SettingChanged",
                                    g_variant_new("(ssv)", "org.freedesktop.appearance",
                                                  "color-scheme", g_variant_new_uint32(2)),
                                    nullptr);
      call.reply->resolve(nullptr);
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
  EXPECT_EQ(results["after"]["background"], "rgb(250, 248, 243)") << results.dump(2);
  EXPECT_EQ(results["after"]["rootClass"], "light");
  EXPECT_EQ(results["font"], "loaded");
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
