// The reference of the page benchmark: the desktop shell's window showing the manager page's own
// markup and styles with its scripts left out, so nothing polls or renders after load. Runs
// until SIGTERM. Needs a display and a session bus.

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>

#include "asset_table.h"
#include "content_security_policy.h"
#include "main_window_capability.h"
#include "shell/gtk/gtk_shell.h"

namespace {

using namespace tw::shell;
using namespace tw::shell::gtk;
using tw::Status;

}  // namespace

int main() {
  // SIGTERM is taken by a thread of its own, which may call into the shell as a handler may not.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, nullptr);
  GtkShell shell(TARNWICK_WINDOW_PROGRAM);
  std::thread([&shell, term] {
    int got = 0;
    sigwait(&term, &got);
    shell.exit(0);
  }).detach();

  AppConfig config;
  config.identifier = "dev.tarnwick.bench-static-page";
  config.product_name = "Static page";
  config.content_security_policy = tw::config::content_security_policy();
  config.allow_builtin = [](const std::string& label, const std::string& name) {
    return tw::config::MainWindowCapability::allowed(label, name);
  };
  config.window_icon_rgba.assign(32 * 32 * 4, 0x80);
  config.asset = [](const std::string& path) -> std::optional<Asset> {
    auto file = tw::config::AssetTable::lookup(path);
    if (!file) return std::nullopt;
    if (path == "/index.html") {
      // theme.js stays (it only applies the palette once); the page's logic and tour go.
      static const std::regex deferred(R"(<script src="(app|tour)\.js" defer></script>\n?)");
      return Asset{std::regex_replace(file->bytes, deferred, ""), file->media_type};
    }
    return Asset{file->bytes, file->media_type};
  };

  AppHooks hooks;
  hooks.setup = [&]() -> Status {
    return shell.create_window({"main", "index.html#overview", "Tarnwick Agent", 900, 620, 420, 460});
  };
  hooks.on_command = [](CommandCall&) { return false; };
  hooks.on_exit_requested = [](ExitRequest&) {};

  auto ran = shell.run(config, std::move(hooks), {"static_window"});
  if (!ran.ok()) {
    std::fprintf(stderr, "static_window: %s\n", ran.error().c_str());
    return 1;
  }
  return *ran;
}
