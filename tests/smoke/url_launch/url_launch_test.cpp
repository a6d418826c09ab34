// The link commands over the real GTK shell while the desktop takes its time with the link: a
// browser started by D-Bus activation that answers its Open call 3 s late (once with success,
// once with a refusal, once for a link clicked in a window of the window program), and, on a
// desktop that sends links to the portal, the portal answering just as late for a link that no
// application handles. The main loop keeps running throughout, each command answers with the
// launch's outcome, and the browser gets the launch's startup id: for the clicked link, the one
// the window program made for the click, which carries the click's time.
// Both stand-ins are this program, started by the session bus from service files in the test's
// data folder. Needs a display and a session bus (with_desktop.sh).

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "commands/dispatch.h"
#include "content_security_policy.h"
#include "links/key_pages.h"
#include "shell/gtk/gtk_shell.h"
#include "state/clock.h"
#include "support/fake_shell.h"
#include "support/temp_home.h"
#include "x_windows.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kStandInFlag = "--stand-in";
constexpr const char* kBrowserId = "dev.tarnwick.TestBrowser";
constexpr guint kAnswerDelayMs = 3000;
// A main loop that waits on the launch misses its ticks for the whole delay; one that does not
// is late by a few milliseconds, by far less than this on a machine busy with a second build.
constexpr std::chrono::milliseconds kMainLoopBound{1000};

fs::path stand_in_folder() { return fs::path(std::getenv("HOME")) / "url-launch"; }

// --- The stand-ins, run by the session bus --------------------------------------------------

constexpr const char* kBrowserXml =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' direction='in'/></method>"
    "<method name='Open'><arg type='as' direction='in'/><arg type='a{sv}' direction='in'/></method>"
    "<method name='ActivateAction'><arg type='s' direction='in'/><arg type='av' direction='in'/>"
    "<arg type='a{sv}' direction='in'/></method>"
    "</interface></node>";

constexpr const char* kPortalXml =
    "<node><interface name='org.freedesktop.portal.OpenURI'>"
    "<method name='OpenURI'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<property name='version' type='u' access='read'/>"
    "</interface></node>";

struct StandIn {
  fs::path folder;
  bool portal = false;
};

// One line per call: the method, the link, the names of the platform data or options, and the
// startup id among them.
void log_call(const StandIn& stand_in, const char* method, const std::string& uri,
              GVariant* dictionary) {
  json call = {{"method", method}, {"uri", uri}, {"keys", json::array()}};
  GVariantIter iter;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_iter_init(&iter, dictionary);
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    call["keys"].push_back(key);
    if (std::string(key) == "desktop-startup-id" &&
        g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
      call["startup_id"] = g_variant_get_string(value, nullptr);
    }
    g_variant_unref(value);
  }
  std::ofstream(stand_in.folder / "calls.jsonl", std::ios::app) << call.dump() << "\n";
}

struct LateAnswer {
  GDBusMethodInvocation* invocation;
  std::optional<std::string> refusal;
  std::string request_path;  // the portal's request object, answered by its Response signal
};

gboolean answer_late(gpointer data) {
  auto* late = static_cast<LateAnswer*>(data);
  if (late->refusal) {
    g_dbus_method_invocation_return_dbus_error(late->invocation, "org.freedesktop.DBus.Error.Failed",
                                               late->refusal->c_str());
  } else if (late->request_path.empty()) {
    g_dbus_method_invocation_return_value(late->invocation, nullptr);
  } else {
    GDBusConnection* bus = g_dbus_method_invocation_get_connection(late->invocation);
    std::string caller = g_dbus_method_invocation_get_sender(late->invocation);
    g_dbus_method_invocation_return_value(late->invocation,
                                          g_variant_new("(o)", late->request_path.c_str()));
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    g_dbus_connection_emit_signal(bus, caller.c_str(), late->request_path.c_str(),
                                  "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", 0u, &results), nullptr);
  }
  delete late;
  return G_SOURCE_REMOVE;
}

// The request object a portal call answers on: its caller's unique name without the colon and
// with "_" for ".", and the caller's handle token.
std::string request_path(const char* sender, GVariant* options) {
  const char* token = nullptr;
  std::string path = "/org/freedesktop/portal/desktop/request/";
  for (const char* c = sender + 1; *c != '\0'; ++c) path += *c == '.' ? '_' : *c;
  if (!g_variant_lookup(options, "handle_token", "&s", &token)) token = "t";
  return path + "/" + token;
}

void on_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  const auto& stand_in = *static_cast<StandIn*>(data);
  auto* late = new LateAnswer{invocation, std::nullopt, {}};
  if (std::string(method) == "Open") {
    GVariant* uris = g_variant_get_child_value(parameters, 0);
    GVariant* platform_data = g_variant_get_child_value(parameters, 1);
    const char* first = nullptr;
    g_variant_get_child(uris, 0, "&s", &first);
    log_call(stand_in, method, first != nullptr ? first : "", platform_data);
    g_variant_unref(uris);
    g_variant_unref(platform_data);
    std::ifstream refusal(stand_in.folder / "refuse");
    std::string text;
    if (refusal && std::getline(refusal, text)) late->refusal = text;
  } else if (std::string(method) == "OpenURI") {
    const char* uri = nullptr;
    GVariant* options = g_variant_get_child_value(parameters, 2);
    g_variant_get_child(parameters, 1, "&s", &uri);
    log_call(stand_in, method, uri, options);
    late->request_path = request_path(sender, options);
    g_variant_unref(options);
  } else {
    log_call(stand_in, method, "", g_variant_new("a{sv}", nullptr));
  }
  g_timeout_add(kAnswerDelayMs, answer_late, late);
}

GVariant* portal_property(GDBusConnection*, const char*, const char*, const char*, const char*,
                          GError**, gpointer) {
  return g_variant_new_uint32(4);
}

int run_stand_in(const std::string& kind, const fs::path& folder) {
  static StandIn stand_in{folder, kind == "portal"};
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return 1;
  GDBusNodeInfo* info =
      g_dbus_node_info_new_for_xml(stand_in.portal ? kPortalXml : kBrowserXml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, portal_property, nullptr, {}};
  const char* path = stand_in.portal ? "/org/freedesktop/portal/desktop" : "/dev/tarnwick/TestBrowser";
  g_dbus_connection_register_object(bus, path, info->interfaces[0], &vtable, &stand_in, nullptr,
                                    nullptr);
  g_bus_own_name_on_connection(bus, stand_in.portal ? "org.freedesktop.portal.Desktop" : kBrowserId,
                               G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
  // Ends when the session bus does.
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
  return 0;
}

// --- The test -------------------------------------------------------------------------------

std::string program_path() {
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error).string();
}

// The browser as the desktop knows it (a desktop entry started over D-Bus, the default for https
// links), the portal's service, and a reload so the running session bus sees both.
void install_stand_ins() {
  const fs::path data = std::getenv("XDG_DATA_HOME");
  const fs::path config = std::getenv("XDG_CONFIG_HOME");
  const std::string exec = program_path() + " " + kStandInFlag;
  fs::create_directories(stand_in_folder());
  tw::test::write_text(data / "applications" / (std::string(kBrowserId) + ".desktop"),
                       "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" + exec +
                           " browser " + stand_in_folder().string() +
                           " %u\nDBusActivatable=true\nStartupNotify=true\n"
                           "MimeType=x-scheme-handler/https;\n");
  tw::test::write_text(config / "mimeapps.list", "[Default Applications]\nx-scheme-handler/https=" +
                                                     std::string(kBrowserId) + ".desktop\n");
  tw::test::write_text(data / "dbus-1" / "services" / (std::string(kBrowserId) + ".service"),
                       "[D-BUS Service]\nName=" + std::string(kBrowserId) + "\nExec=" + exec +
                           " browser " + stand_in_folder().string() + "\n");
  tw::test::write_text(data / "dbus-1" / "services" / "org.freedesktop.portal.Desktop.service",
                       "[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=" + exec +
                           " portal " + stand_in_folder().string() + "\n");
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  GVariant* reloaded = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReloadConfig",
      nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  ASSERT_NE(reloaded, nullptr);
  g_variant_unref(reloaded);
  g_object_unref(bus);
}

// Has the session bus start `name` from its service file, and waits until it runs.
void start_service(const char* name) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  GError* error = nullptr;
  GVariant* started = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "StartServiceByName", g_variant_new("(su)", name, 0u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, &error);
  EXPECT_NE(started, nullptr) << (error != nullptr ? error->message : "");
  if (started != nullptr) g_variant_unref(started);
  if (error != nullptr) g_error_free(error);
  g_object_unref(bus);
}

std::vector<json> stand_in_calls() {
  std::vector<json> calls;
  std::ifstream in(stand_in_folder() / "calls.jsonl");
  for (std::string line; std::getline(in, line);) calls.push_back(json::parse(line, nullptr, false));
  return calls;
}

// The longest the main loop went without running a 10 ms tick, since the last reset.
class MainLoopWatch {
 public:
  void start() {
    g_timeout_add(10, [](gpointer self) {
      static_cast<MainLoopWatch*>(self)->tick();
      return gboolean{G_SOURCE_CONTINUE};
    }, this);
  }
  void reset() {
    last_ = now_ms();
    longest_ = 0;
  }
  std::chrono::milliseconds longest() const { return std::chrono::milliseconds(longest_.load()); }

 private:
  static long long now_ms() { return g_get_monotonic_time() / 1000; }
  void tick() {
    long long now = now_ms();
    if (now - last_ > longest_) longest_ = now - last_;
    last_ = now;
  }
  std::atomic<long long> last_{0};
  std::atomic<long long> longest_{0};
};

struct LaunchCase {
  const char* name;
  std::string command;
  json args;
  std::optional<std::string> refusal;  // what the browser answers instead of opening
  const char* method;                  // the stand-in's call it reaches
  std::string uri;
  // The page calls the command when the user clicks its link (its args' url) in a window of the
  // window program, rather than the test dispatching it.
  bool clicked = false;
};

// The page of the clicked link: a button that hands the link in its address's fragment to
// open_url, and tells the test where it is and how the call ended.
constexpr const char* kLinkPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Link probe</title>"
    "<script src=\"link.js\"></script></head><body></body></html>";
constexpr const char* kLinkScript = R"JS(
document.addEventListener("DOMContentLoaded", () => {
  const link = document.createElement("button");
  link.textContent = "Open the link";
  document.body.append(link);
  link.addEventListener("click", () => {
    bridge.core.invoke("open_url", { url: decodeURIComponent(location.hash.slice(1)) }).then(
        (value) => bridge.core.invoke("link_done", { value }),
        (error) => bridge.core.invoke("link_done", { error: String(error) }));
  });
  const box = link.getBoundingClientRect();
  bridge.core.invoke("link_ready", { x: box.left + box.width / 2, y: box.top + box.height / 2 });
});
)JS";

// The time an X11 startup id carries ("…_TIME<time>"), or none.
std::optional<unsigned long> startup_time(const std::string& startup_id) {
  auto at = startup_id.rfind("_TIME");
  if (at == std::string::npos) return std::nullopt;
  return std::stoul(startup_id.substr(at + 5));
}

// Opens the link's page in a window, once, and clicks its link as a user would until the browser
// is called (the first clicks may come before the window shows).
void click_the_link(tw::shell::gtk::GtkShell& shell, MainLoopWatch& watch, const std::string& url,
                    std::mutex& page_lock, const std::optional<std::pair<int, int>>& link_at,
                    std::size_t calls_before) {
  if (!shell.has_window("main")) {
    gchar* fragment = g_uri_escape_string(url.c_str(), nullptr, FALSE);
    EXPECT_TRUE(shell.create_window({"main", std::string("link.html#") + fragment, "Link probe",
                                     480, 320, 0, 0}));
    g_free(fragment);
  }
  std::pair<int, int> at;
  ASSERT_TRUE(tw::test::wait_until([&] {
    std::lock_guard<std::mutex> guard(page_lock);
    if (link_at) at = *link_at;
    return link_at.has_value();
  }, std::chrono::seconds(60)));
  watch.reset();
  for (int attempt = 0; attempt < 30; ++attempt) {
    auto clicked = tw::test::click_windows_at("Link probe", at.first, at.second);
    ASSERT_TRUE(clicked.ok()) << clicked.error();
    if (*clicked > 0 && tw::test::wait_until([&] { return stand_in_calls().size() > calls_before; },
                                             std::chrono::seconds(2))) {
      return;
    }
  }
  ADD_FAILURE() << "the clicked link never reached the browser";
}

// Set by main: this run plays a desktop that sends links to the portal.
bool portal_desktop = false;

// Runs the cases one after another from a thread of their own, each command dispatched on the main
// loop as the page's calls are, over one run of the real shell.
void run_over_the_shell(const std::vector<LaunchCase>& cases) {
  tw::shell::gtk::GtkShell shell(TARNWICK_WINDOW_PROGRAM);
  tw::SteadyClock clock;
  tw::App app(shell, clock, {"url_launch_test"});
  MainLoopWatch watch;

  tw::shell::AppConfig config;
  config.identifier = "dev.tarnwick.url-launch-probe";
  config.product_name = "URL launch probe";
  config.content_security_policy = tw::config::content_security_policy();
  config.link_commands = {"open_url"};
  config.window_icon_rgba.assign(32 * 32 * 4, 0x80);
  config.asset = [](const std::string& path) -> std::optional<tw::shell::Asset> {
    if (path == "/link.html") return tw::shell::Asset{kLinkPage, "text/html"};
    if (path == "/link.js") return tw::shell::Asset{kLinkScript, "text/javascript"};
    return std::nullopt;
  };
  // The page's link, and the answer the clicked call gave.
  std::mutex page_lock;
  std::optional<std::pair<int, int>> link_at;
  std::shared_ptr<tw::test::RecordingReply> clicked_reply;
  tw::shell::AppHooks hooks;
  hooks.on_exit_requested = [](tw::shell::ExitRequest&) {};
  hooks.on_command = [&](tw::shell::CommandCall& call) {
    std::lock_guard<std::mutex> guard(page_lock);
    if (call.name == "link_ready") {
      link_at = {call.args.value("x", 0), call.args.value("y", 0)};
      call.reply->resolve(nullptr);
    } else if (call.name == "link_done") {
      if (call.args.contains("error")) {
        clicked_reply->reject(call.args.value("error", std::string()));
      } else {
        clicked_reply->resolve(call.args.value("value", json()));
      }
      call.reply->resolve(nullptr);
    } else {
      return tw::dispatch_command(app, call);
    }
    return true;
  };
  hooks.setup = [&]() -> tw::Status {
    watch.start();
    std::thread([&] {
      for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(stand_in_folder() / "refuse");
        if (c.refusal) tw::test::write_text(stand_in_folder() / "refuse", *c.refusal + "\n");
        const std::size_t calls_before = stand_in_calls().size();
        auto reply = std::make_shared<tw::test::RecordingReply>();
        if (c.clicked) {
          {
            std::lock_guard<std::mutex> guard(page_lock);
            clicked_reply = reply;
          }
          click_the_link(shell, watch, c.args["url"].get<std::string>(), page_lock, link_at,
                         calls_before);
        } else {
          shell.post_to_main([&app, &watch, &c, reply] {
            watch.reset();
            tw::shell::CommandCall call{c.command, c.args, "main", reply};
            tw::dispatch_command(app, call);
          });
        }
        EXPECT_TRUE(reply->wait(std::chrono::seconds(40)));
        EXPECT_LT(watch.longest(), kMainLoopBound) << "the main loop waited on the launch";
        if (c.refusal) {
          EXPECT_EQ(reply->error(), c.refusal);
        } else {
          EXPECT_EQ(reply->value(), json(nullptr)) << reply->error().value_or("");
        }
        std::vector<json> calls;
        if (!tw::test::wait_until([&] { return (calls = stand_in_calls()).size() > calls_before; })) {
          ADD_FAILURE() << "the stand-in was never called";
          continue;
        }
        EXPECT_EQ(calls.back()["method"], c.method);
        EXPECT_EQ(calls.back()["uri"], c.uri);
        if (std::string(c.method) == "Open") {
          // So the browser's window may come forward (focus-stealing prevention lets it).
          const json& keys = calls.back()["keys"];
          EXPECT_TRUE(std::find(keys.begin(), keys.end(), "desktop-startup-id") != keys.end())
              << calls.back().dump();
          if (c.clicked) {
            // Focus-stealing prevention compares it with the user's latest action: the click.
            auto time = startup_time(calls.back().value("startup_id", ""));
            EXPECT_TRUE(time && *time != 0) << calls.back().dump();
          }
        }
      }
      shell.exit(0);
    }).detach();
    return {};
  };
  std::thread([&shell] {
    std::this_thread::sleep_for(std::chrono::seconds(150));
    shell.exit(99);
  }).detach();
  auto ran = shell.run(config, std::move(hooks), {"url_launch_test"});
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_EQ(*ran, 0) << "the cases did not end in time";
}

TEST(UrlLaunch, ABrowserStartedOverDBusAnswersLate) {
  if (portal_desktop) GTEST_SKIP() << "a desktop without the portal";
  install_stand_ins();
  const std::string key_page(tw::kKeyPageUrls.front());
  run_over_the_shell({
      {"a browser that opens the link late", "open_url", {{"url", key_page}}, std::nullopt,
       "Open", key_page},
      {"a browser that refuses late", "open_url", {{"url", key_page}},
       "the test browser cannot open it", "Open", key_page},
      {"a link clicked in the window", "open_url", {{"url", key_page}}, std::nullopt, "Open",
       key_page, true},
  });
}

TEST(UrlLaunch, ThePortalAnswersLate) {
  if (!portal_desktop) GTEST_SKIP() << "a desktop with the portal";
  // The web editor's link, on the service's own origin over http, which no application here opens.
  tw::test::write_text(fs::path(std::getenv("HOME")) / ".tarnwick" / "agent.json",
                       R"({"apiUrl":"http://portal.test"})");
  install_stand_ins();
  // Running already, as a desktop's portal is: GIO makes its first call to a portal it has not
  // met yet on the calling thread, and waits there while the bus starts one.
  start_service("org.freedesktop.portal.Desktop");
  run_over_the_shell({{"the portal, late, for the web editor", "open_web_editor", json::object(),
                       std::nullopt, "OpenURI", "http://portal.test/dashboard"}});
}

}  // namespace

// Usage: gtk_url_launch [--portal-desktop] [GOOGLE TEST FLAGS]; each desktop is a run of its own,
// as GIO reads whether to use the portal once.
int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == kStandInFlag) return run_stand_in(argv[2], argv[3]);
  if (argc >= 2 && std::string(argv[1]) == "--portal-desktop") {
    portal_desktop = true;
    argv[1] = argv[0];
    ++argv;
    --argc;
    // Links go to the portal when nothing of the desktop's own opens them, as in a sandbox.
    ::setenv("GIO_USE_PORTALS", "1", 1);
    ::setenv("GTK_USE_PORTAL", "1", 1);  // its older name
  }
  // The only applications are the test's own, in its data folder: no browser of this machine's
  // takes a link meant for the stand-ins.
  ::setenv("XDG_DATA_DIRS", (fs::path(std::getenv("HOME")) / "no-system-data").c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
