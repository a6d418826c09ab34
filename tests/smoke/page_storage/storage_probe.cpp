// Writes or reads one local-storage key of our own origin in a window of the desktop shell that
// the tray uses, under the tray's identifier, so its website data lands where the tray keeps it.
//   storage_probe write KEY VALUE    prints nothing, exits 0 once stored
//   storage_probe read KEY           prints the value ("null" when absent), exits 0
//   storage_probe reopen KEY VALUE   stores it, closes the window as a user does and opens it
//                                    again at once; prints what the new window reads, exits 0
//   storage_probe hold KEY VALUE     stores it, prints "stored", and runs on until SIGTERM
// Needs a display and a session bus (with_desktop.sh).

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app_identity.h"
#include "content_security_policy.h"
#include "main_window_capability.h"
#include "probe_run.h"
#include "shell/gtk/gtk_shell.h"
#include "x_windows.h"

namespace {

using namespace tw::shell;
using namespace tw::shell::gtk;
using tw::Status;

const char* kIndexHtml =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>storage</title>"
    "<script src=\"probe.js\" defer></script></head><body>probe</body></html>";

// The key and value come in through a command, never as script text.
const char* kProbeJs = R"JS(
(async () => {
  const job = await bridge.core.invoke("job", {});
  if (job.write) localStorage.setItem(job.key, job.value);
  await bridge.core.invoke("done", { value: localStorage.getItem(job.key) });
})();
)JS";

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool writes = mode == "write" || mode == "reopen" || mode == "hold";
  if (!((writes && argc == 4) || (mode == "read" && argc == 3))) {
    std::fprintf(stderr,
                 "usage: storage_probe write|reopen|hold KEY VALUE | storage_probe read KEY\n");
    return 2;
  }
  nlohmann::json job = {{"write", writes}, {"key", argv[2]}, {"value", writes ? argv[3] : ""}};
  nlohmann::json value;
  bool reopened = false;

  GtkShell shell(TARNWICK_WINDOW_PROGRAM);
  AppConfig config;
  config.identifier = tw::identity::kIdentifier;
  config.product_name = tw::identity::kProductName;
  config.content_security_policy = tw::config::content_security_policy();
  config.allow_builtin = [](const std::string& label, const std::string& name) {
    return tw::config::MainWindowCapability::allowed(label, name);
  };
  config.window_icon_rgba.assign(32 * 32 * 4, 0x80);
  config.asset = [](const std::string& path) -> std::optional<Asset> {
    if (path == "/storage-probe.html") return Asset{kIndexHtml, "text/html"};
    if (path == "/probe.js") return Asset{kProbeJs, "text/javascript"};
    return std::nullopt;
  };

  const tw::shell::WindowSpec window{"main", "storage-probe.html", "Probe", 320, 240, 0, 0};
  AppHooks hooks;
  hooks.setup = [&]() -> Status { return shell.create_window(window); };
  hooks.on_command = [&](CommandCall& call) {
    if (call.name == "job") {
      call.reply->resolve(job);
    } else if (call.name == "done") {
      value = call.args["value"];
      call.reply->resolve(nullptr);
      if (mode == "reopen" && !reopened) {
        std::thread([] { tw::test::close_windows("Probe").ok(); }).detach();
      } else if (mode == "hold") {
        std::printf("stored\n");
        std::fflush(stdout);
      } else {
        shell.exit(0);
      }
    } else {
      return false;
    }
    return true;
  };
  // The last window closing asks to end: the reopening probe opens its window again instead.
  hooks.on_exit_requested = [&](ExitRequest& request) {
    if (request.code || mode != "reopen" || reopened) return;
    request.refused = true;
    reopened = true;
    job["write"] = false;
    if (Status made = shell.create_window(window); !made) {
      std::fprintf(stderr, "storage_probe: cannot open the window again: %s\n", made.error().c_str());
      shell.exit(1);
    }
  };

  Status ran = run_probe(shell, config, std::move(hooks), "storage_probe", std::chrono::seconds(120));
  if (!ran.ok()) {
    std::fprintf(stderr, "%s\n", ran.error().c_str());
    return 1;
  }
  if (mode == "read" || mode == "reopen") std::printf("%s\n", value.is_string() ? value.get<std::string>().c_str() : "null");
  return 0;
}
