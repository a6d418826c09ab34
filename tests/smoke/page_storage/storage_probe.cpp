// Writes or reads one local-storage key of our own origin in a window of the desktop shell that
// the tray uses, under the tray's identifier, so its website data lands where the tray keeps it.
//   storage_probe write KEY VALUE   prints nothing, exits 0 once stored
//   storage_probe read KEY          prints the value ("null" when absent), exits 0
// Needs a display and a session bus (with_desktop.sh).

#include <chrono>
#include <cstdio>
#include <string>

#include "app_identity.h"
#include "content_security_policy.h"
#include "main_window_capability.h"
#include "probe_run.h"
#include "shell/gtk/gtk_shell.h"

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
  if (!((mode == "write" && argc == 4) || (mode == "read" && argc == 3))) {
    std::fprintf(stderr, "usage: storage_probe write KEY VALUE | read KEY\n");
    return 2;
  }
  nlohmann::json job = {{"write", mode == "write"}, {"key", argv[2]},
                        {"value", mode == "write" ? argv[3] : ""}};
  nlohmann::json value;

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

  AppHooks hooks;
  hooks.setup = [&]() -> Status {
    return shell.create_window({"main", "storage-probe.html", "Probe", 320, 240, 0, 0});
  };
  hooks.on_command = [&](CommandCall& call) {
    if (call.name == "job") {
      call.reply->resolve(job);
    } else if (call.name == "done") {
      value = call.args["value"];
      call.reply->resolve(nullptr);
      shell.exit(0);
    } else {
      return false;
    }
    return true;
  };
  hooks.on_exit_requested = [](ExitRequest&) {};

  Status ran = run_probe(shell, config, std::move(hooks), "storage_probe", std::chrono::seconds(120));
  if (!ran.ok()) {
    std::fprintf(stderr, "%s\n", ran.error().c_str());
    return 1;
  }
  if (mode == "read") std::printf("%s\n", value.is_string() ? value.get<std::string>().c_str() : "null");
  return 0;
}
