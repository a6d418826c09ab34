// The GTK shell with its real window process: a probe page drives the page bridge and reports
// what it saw. Needs a display and a session bus (run through with_desktop.sh).

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "content_security_policy.h"
#include "main_window_capability.h"
#include "proc/child_process.h"
#include "probe_run.h"
#include "shell/gtk/gtk_shell.h"
#include "window_link/build_identity.h"
#include "window_link/window_frames.h"
#include "x_windows.h"

namespace tw::shell::gtk {
namespace {

using nlohmann::json;

const char* kIndexHtml =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>probe</title>"
    "<script src=\"probe.js?v=1\"></script>"
    "<script>window.inlineRan = true;</script></head>"
    "<body style=\"margin: 37px\">probe</body></html>";

const char* kOtherHtml =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>other</title>"
    "<script src=\"other.js\"></script></head><body>other</body></html>";

const char* kProbeJs = R"JS(
const violations = [];
document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
(async () => {
  const settle = (p) => p.then((value) => ({ value }), (error) => ({ error }));
  const waitUntil = (ready) => new Promise((resolve) => {
    const started = Date.now();
    const poll = () => (ready() || Date.now() - started > 60000 ? resolve() : setTimeout(poll, 20));
    poll();
  });
  await new Promise((resolve) => document.readyState === "loading"
      ? document.addEventListener("DOMContentLoaded", resolve) : resolve());
  const results = { hash: location.hash };
  // The policy: no inline script or style attribute, no connection but the bridge.
  results.inlineRan = window.inlineRan === true;
  results.bodyMargin = getComputedStyle(document.body).marginTop;
  results.loopback = await settle(fetch("http://127.0.0.1:9/").then(() => "reached"));
  await waitUntil(() => violations.some((d) => d.startsWith("connect-src")));
  results.connectBlocked = violations.some((d) => d.startsWith("connect-src"));
  // The policy also names the bridge's plain-HTTP pseudo-host, which resolves to the loopback:
  // nothing of it may leave the web view (the test listens there).
  const { port } = await bridge.core.invoke("listener_port", {});
  const post = { method: "POST", body: "{}" };
  results.pseudoHost = await settle(fetch("http://ipc.localhost/cli", post).then(() => "reached"));
  results.pseudoHostPort = await settle(
      fetch(`http://ipc.localhost:${port}/cli`, post).then(() => "reached"));
  navigator.sendBeacon(`http://ipc.localhost:${port}/beacon`, "{}");
  try { new WebSocket(`ws://ipc.localhost:${port}/`); } catch (e) { /* refused */ }
  try { new EventSource(`http://ipc.localhost:${port}/events`); } catch (e) { /* refused */ }
  const preconnect = document.createElement("link");
  preconnect.rel = "preconnect";
  preconnect.href = `http://ipc.localhost:${port}/`;
  document.head.append(preconnect);
  new Image().src = `http://ipc.localhost:${port}/image.png`;
  await new Promise((resolve) => setTimeout(resolve, 500));
  window.bridge = null;
  results.bridgeKept = typeof window.bridge.core.invoke;
  // The copy buttons need a secure context for the asynchronous clipboard.
  results.secure = window.isSecureContext;
  results.clipboard = typeof (navigator.clipboard && navigator.clipboard.writeText);
  results.echo = await settle(bridge.core.invoke("echo", { a: 1, text: "é … — \"q\"" }));
  results.noArgs = await settle(bridge.core.invoke("echo"));
  results.arrayArgs = await settle(bridge.core.invoke("echo", [1, 2]));
  results.hugeArgs = await settle(bridge.core.invoke("echo", { s: "x".repeat(16 * 1024 * 1024) }));
  // The same past the bridge script's own check: the native end refuses it too.
  results.hugeDirect = await fetch("ipc://localhost/echo", {
    method: "POST", body: "{\"s\":\"" + "x".repeat(16 * 1024 * 1024) + "\"}",
  }).then(async (r) => r.status + " " + await r.text(), (e) => "failed: " + e);
  results.atLimit = await settle(bridge.core.invoke("size", { s: "x".repeat(16 * 1024 * 1024 - 8) }));
  results.fail = await settle(bridge.core.invoke("fail", {}));
  results.unknown = await settle(bridge.core.invoke("no_such_command", {}));
  results.builtinRefused = await settle(bridge.core.invoke("dialog.open", {}));
  results.later = await settle(bridge.core.invoke("answer_later", { n: 7 }));
  results.dropped = await settle(bridge.core.invoke("drop_reply", {}));
  const ticks = [];
  const unlisten = await bridge.event.listen("tick", (e) => ticks.push(e.payload));
  await bridge.core.invoke("emit_ticks", {});
  await new Promise((resolve) => {
    const poll = () => (ticks.length > 0 ? resolve() : setTimeout(poll, 20));
    poll();
  });
  results.ticks = ticks;
  results.unlisten = await settle(unlisten());
  // Subscriptions asked for again (as after a fresh page of the window was dropped) still deliver
  // each event once.
  const again = [];
  await bridge.event.listen("tick", (e) => again.push(e.payload));
  window.__bridgeRelisten();
  await bridge.core.invoke("emit_ticks", {});
  await new Promise((resolve) => setTimeout(resolve, 300));
  results.ticksAgain = again;
  // A copy button as the manager page has one, clicked by the test as a user would.
  results.copy = await new Promise((resolve) => {
    const button = document.createElement("button");
    button.textContent = "Copy";
    document.body.prepend(button);
    button.addEventListener("click", () => navigator.clipboard.writeText("copied — “text”").then(
      () => resolve("written"), (e) => resolve("failed: " + e)));
    const box = button.getBoundingClientRect();
    bridge.core.invoke("click_at", { x: box.left + box.width / 2, y: box.top + box.height / 2 });
  });
  results.picked = await settle(bridge.core.invoke("pick", {}));
  results.windowOpened = window.open("index.html") !== null;
  results.missingScript = await new Promise((resolve) => {
    const s = document.createElement("script");
    s.src = "missing.js";
    s.onerror = () => resolve("error");
    s.onload = () => resolve("loaded");
    document.head.appendChild(s);
  });
  await bridge.core.invoke("report", results);
  // Refused: the page stays and still reaches the bridge a moment later.
  location.href = "about:blank";
  setTimeout(() => bridge.core.invoke("still_here", {}), 1000);
})();
)JS";

const char* kOtherJs = R"JS(
const report = (text) => { new Image().src = "report/" + encodeURIComponent(text); };
bridge.core.invoke("echo", { from: "other" }).then(
  () => report("resolved"), (e) => report("rejected:" + e));
)JS";

std::string percent_decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Counts the connections made to 127.0.0.1 on port 80 (where the pseudo-host's plain address
// goes; binding it needs the right to, so without it only the other port is watched) and on a
// port of its own.
class LoopbackWatch {
 public:
  LoopbackWatch() {
    for (int port : {80, 0}) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          ::listen(fd, 16) != 0) {
        std::printf("note: not watching 127.0.0.1:%d (%s)\n", port, std::strerror(errno));
        ::close(fd);
        continue;
      }
      socklen_t size = sizeof address;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
      if (port == 0) port_ = ntohs(address.sin_port);
      fds_.push_back(fd);
    }
    std::thread([this] {
      for (;;) {
        std::vector<pollfd> polled;
        for (int fd : fds_) polled.push_back({fd, POLLIN, 0});
        if (::poll(polled.data(), polled.size(), -1) <= 0) continue;
        for (const auto& p : polled) {
          int client = (p.revents & POLLIN) ? ::accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
          if (client < 0) continue;
          ++connections_;
          ::close(client);
        }
      }
    }).detach();
  }
  int port() const { return port_; }
  int connections() const { return connections_; }

 private:
  std::vector<int> fds_;
  int port_ = 0;
  std::atomic<int> connections_{0};
};

TEST(PageBridge, ThePageReachesOurCommandsAndNothingElseReachesThem) {
  GtkShell shell(TARNWICK_WINDOW_PROGRAM);
  // Detached, so it outlives the test: its thread keeps polling.
  static LoopbackWatch* loopback = new LoopbackWatch;
  ASSERT_GT(loopback->port(), 0);
  json results;
  std::set<std::string> requested;
  std::set<std::string> calling_windows;
  std::string other_report;
  bool still_here = false;
  std::atomic<bool> dialog_over_window{false};

  auto finish_when_done = [&] {
    if (still_here && !other_report.empty()) shell.exit(0);
  };

  AppConfig config;
  config.identifier = "dev.tarnwick.bridge-probe";
  config.product_name = "Bridge probe";
  config.content_security_policy = tw::config::content_security_policy();
  config.allow_builtin = [](const std::string& label, const std::string& name) {
    return tw::config::MainWindowCapability::allowed(label, name);
  };
  config.window_icon_rgba.assign(32 * 32 * 4, 0x80);
  config.asset = [&](const std::string& path) -> std::optional<Asset> {
    requested.insert(path);
    if (path == "/index.html") return Asset{kIndexHtml, "text/html"};
    if (path == "/other.html") return Asset{kOtherHtml, "text/html"};
    if (path == "/probe.js") return Asset{kProbeJs, "text/javascript"};
    if (path == "/other.js") return Asset{kOtherJs, "text/javascript"};
    if (path.rfind("/report/", 0) == 0) {
      other_report = percent_decoded(path.substr(8));
      finish_when_done();
    }
    return std::nullopt;
  };

  AppHooks hooks;
  hooks.setup = [&]() -> Status {
    if (auto made = shell.create_window({"main", "index.html#route-x", "Probe", 640, 480, 320, 240});
        !made) {
      return made;
    }
    return shell.create_window({"other", "other.html", "Other", 320, 240, 0, 0});
  };
  hooks.on_command = [&](CommandCall& call) {
    calling_windows.insert(call.window_label);
    auto reply = call.reply;
    if (call.name == "echo") {
      reply->resolve(call.args);
    } else if (call.name == "fail") {
      reply->reject("exactly this — “text”");
      reply->resolve("ignored: the first answer wins");
    } else if (call.name == "answer_later") {
      std::thread([reply, args = call.args] { reply->resolve(args); }).detach();
    } else if (call.name == "drop_reply") {
      // Never answered: the shell rejects it once the last reference is gone.
    } else if (call.name == "emit_ticks") {
      std::thread([&shell, reply] {
        (void)shell.emit("main", "tock", {{"unheard", true}});
        (void)shell.emit("main", "tick", {{"n", 1}});
        reply->resolve(nullptr);
      }).detach();
    } else if (call.name == "click_at") {
      reply->resolve(nullptr);
      auto clicked = test::click_windows_at("Probe", call.args.value("x", 0), call.args.value("y", 0));
      EXPECT_TRUE(clicked.ok() && *clicked == 1) << clicked.error();
    } else if (call.name == "pick") {
      // The dialog opens in the window process, over the window; closed as a window manager
      // would close it, it answers that nothing was chosen.
      std::thread([&shell, reply] {
        auto picked = shell.pick_folder(std::nullopt, "main");
        if (!picked) return reply->reject(picked.error());
        reply->resolve(picked->has_value() ? json(**picked) : json("cancelled"));
      }).detach();
      std::thread([&dialog_over_window] {
        for (int i = 0; i < 200 && !dialog_over_window; ++i) {
          dialog_over_window = test::shows_over("Choose a folder", "Probe");
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        proc::SpawnSpec close;
        close.program = TARNWICK_X_CLOSE_WINDOW;
        close.arguments = {"Choose a folder"};
        proc::run_to_end(close).ok();
      }).detach();
    } else if (call.name == "listener_port") {
      reply->resolve({{"port", loopback->port()}});
    } else if (call.name == "size") {
      reply->resolve(call.args.value("s", std::string()).size());
    } else if (call.name == "report") {
      results = call.args;
      reply->resolve(nullptr);
    } else if (call.name == "still_here") {
      still_here = true;
      reply->resolve(nullptr);
      finish_when_done();
    } else {
      return false;
    }
    return true;
  };
  hooks.on_exit_requested = [](ExitRequest&) {};

  Status ran = run_probe(shell, config, std::move(hooks), "page_bridge_test",
                         std::chrono::seconds(150));
  EXPECT_TRUE(ran.ok()) << ran.error() << "; results so far: " << results.dump(2);

  EXPECT_EQ(results["hash"], "#route-x");
  EXPECT_EQ(results["inlineRan"], false);
  EXPECT_EQ(results["bodyMargin"], "8px");  // the default, not the style attribute's
  EXPECT_TRUE(results["loopback"].contains("error")) << results["loopback"];
  EXPECT_EQ(results["connectBlocked"], true);
  EXPECT_TRUE(results["pseudoHost"].contains("error")) << results["pseudoHost"];
  EXPECT_TRUE(results["pseudoHostPort"].contains("error")) << results["pseudoHostPort"];
  EXPECT_EQ(loopback->connections(), 0) << "a request to http://ipc.localhost left the web view";
  EXPECT_EQ(results["bridgeKept"], "function");
  EXPECT_EQ(results["secure"], true);
  EXPECT_EQ(results["clipboard"], "function");
  EXPECT_EQ(results["echo"], json({{"value", {{"a", 1}, {"text", "é … — \"q\""}}}}));
  EXPECT_EQ(results["noArgs"], json({{"value", json::object()}}));
  EXPECT_EQ(results["arrayArgs"], json({{"error", "the arguments of echo are not a JSON object"}}));
  EXPECT_EQ(results["hugeArgs"], json({{"error", "the arguments of echo are too large"}}));
  EXPECT_EQ(results["hugeDirect"], "413 \"the arguments of echo are too large\"");
  EXPECT_EQ(results["atLimit"], json({{"value", 16 * 1024 * 1024 - 8}}));
  EXPECT_EQ(results["fail"], json({{"error", "exactly this — “text”"}}));
  EXPECT_EQ(results["unknown"], json({{"error", "command no_such_command not found"}}));
  EXPECT_EQ(results["builtinRefused"],
            json({{"error", tw::config::MainWindowCapability::permission_error("main",
                                                                              "dialog.open")}}));
  EXPECT_EQ(results["later"], json({{"value", {{"n", 7}}}}));
  EXPECT_EQ(results["dropped"], json({{"error", "the command sent no reply"}}));
  EXPECT_EQ(results["ticks"], json::array({{{"n", 1}}}));
  EXPECT_EQ(results["unlisten"], json::object());  // resolved with undefined
  EXPECT_EQ(results["ticksAgain"], json::array({{{"n", 1}}}));
  EXPECT_EQ(results["copy"], "written");
  gchar* copied = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  EXPECT_STREQ(copied, "copied — “text”");
  g_free(copied);
  EXPECT_EQ(results["picked"], json({{"value", "cancelled"}}));
  EXPECT_TRUE(dialog_over_window) << "the folder dialog did not open over the window";
  EXPECT_EQ(results["windowOpened"], false);
  EXPECT_EQ(results["missingScript"], "error");
  EXPECT_TRUE(still_here) << "navigation away from our scheme was not refused";

  EXPECT_EQ(other_report,
            "rejected:bridge calls are only allowed from our own page in window main");
  EXPECT_EQ(calling_windows, std::set<std::string>{"main"});
  EXPECT_TRUE(requested.count("/index.html"));
  EXPECT_TRUE(requested.count("/probe.js"));
  EXPECT_TRUE(requested.count("/missing.js"));
  for (const auto& path : requested) {
    EXPECT_EQ(path.find_first_of("?#"), std::string::npos) << path;
  }
}

// The window program's side of the builds' check: a tray of its own build gets its hello back; one
// of another build, or from before the builds said which they are, gets the one message every
// build reads, saying so, and the program ends.
TEST(PageBridge, TheWindowProgramServesOnlyATrayOfItsOwnBuild) {
  namespace frames = window_link::frames;
  const std::string ours = window_link::build_identity();
  const std::string program = std::filesystem::canonical(TARNWICK_WINDOW_PROGRAM).string();
  struct Case {
    std::optional<std::string> build;
    const char* first;  // the op of the first message back
    std::string body;
    int status;
  };
  const Case cases[] = {
      {ours, "hello", "", 0},
      {"0.0.1+000000000000", "failed",
       "the window program " + program + " is from another build (" + ours +
           ") than the tray (0.0.1+000000000000): quit Tarnwick and start it again", 1},
      {std::nullopt, "failed",
       "the window program " + program + " is from a later build (" + ours +
           ") than the tray: quit Tarnwick and start it again", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.build.value_or("no build"));
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    proc::SpawnSpec launch;
    launch.program = TARNWICK_WINDOW_PROGRAM;
    launch.arguments = {"dev.tarnwick.test"};
    launch.stdout_mode = proc::Stdio::Inherit;
    launch.stderr_mode = proc::Stdio::Inherit;
    launch.pass_fd = pair[1];
    auto child = proc::spawn(launch);
    ::close(pair[1]);
    ASSERT_TRUE(child.ok()) << child.error();
    json hello = {{"content_security_policy", "default-src 'none'"}, {"data_dir", "/nonexistent"},
                  {"cache_dir", "/nonexistent"}, {"icon_size", 0}, {"page_ground_light", "#ffffff"},
                  {"page_ground_dark", "#000000"}};
    if (c.build) hello["build"] = *c.build;
    std::string bytes = *frames::encode(frames::make("hello", hello), 1024);
    ASSERT_EQ(::write(pair[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    frames::Reader reader(1024 * 1024);
    std::optional<frames::Frame> first;
    char buffer[4096];
    while (!first) {
      ssize_t n = ::read(pair[0], buffer, sizeof buffer);
      if (n <= 0) break;
      ASSERT_TRUE(reader.feed(std::string_view(buffer, static_cast<std::size_t>(n))).ok());
      first = reader.next();
    }
    ::close(pair[0]);  // end of file ends a window program that serves
    ASSERT_TRUE(first) << "nothing came back";
    EXPECT_EQ(first->op(), c.first);
    EXPECT_EQ(first->body, c.body);
    if (std::string(c.first) == "hello") {
      EXPECT_EQ(first->text("build"), ours);
    }
    proc::ExitStatus status = proc::wait_for_exit(child->pid);
    EXPECT_TRUE(status.exited && status.code == c.status) << status.code << " " << status.signal;
  }
}

}  // namespace
}  // namespace tw::shell::gtk
