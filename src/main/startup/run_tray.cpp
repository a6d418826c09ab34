#include "startup/run_tray.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#include "actions/tray_actions.h"
#include "app/app.h"
#include "commands/dispatch.h"
#include "startup/app_config.h"
#include "startup/setup_app.h"
#include "state/clock.h"

namespace tw {
namespace {

// Everything the hooks and the detached threads share. Allocated once and never freed: detached
// threads hold it until the process ends. Chained from a global so it stays reachable.
struct TrayProgram {
  TrayProgram(shell::Shell& shell, std::vector<std::string> argv)
      : app(shell, clock, std::move(argv)) {}
  SteadyClock clock;
  App app;
  SetupGate set_up;
  TrayProgram* previous = nullptr;
};

std::atomic<TrayProgram*> g_programs{nullptr};

}  // namespace

int run_tray(shell::Shell& shell, std::vector<std::string> argv) {
  std::signal(SIGPIPE, SIG_IGN);

  auto* program = new TrayProgram(shell, argv);
  program->previous = g_programs.exchange(program);

  // The shell starts its services in its own order: single instance first, then launch at login
  // (with the config's "--hidden"), links, dialogs, notifications.
  shell::AppHooks hooks;
  hooks.on_second_instance = [program](std::vector<std::string> args, std::string cwd,
                                       std::string activation_token) {
    on_second_instance(program->app, program->set_up, args, cwd, activation_token);
  };
  hooks.on_command = [program](shell::CommandCall& call) {
    return dispatch_command(program->app, call);
  };
  hooks.setup = [program]() -> Status {
    Status done = setup_app(program->app);
    if (done) program->set_up.open();
    return done;
  };
  hooks.on_exit_requested = [program](shell::ExitRequest& request) {
    keep_alive_on_exit_request(program->app, request);
  };
  hooks.on_notification_clicked = [program](const std::string& activation_token) {
    handle_notification_click(program->app, activation_token);
  };

  const shell::AppConfig config = config::make_app_config();
  Result<int> ran = shell.run(config, std::move(hooks), std::move(argv));
  if (!ran) {
    std::fprintf(stderr, "failed to build Tarnwick tray: %s\n", ran.error().c_str());
    std::fflush(stderr);
    return 1;
  }
  return *ran;
}

}  // namespace tw
