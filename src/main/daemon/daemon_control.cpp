#include "daemon/daemon_control.h"

#include <mutex>

#include "app/detached.h"
#include "cli/agent_cli.h"
#include "state/managed_state.h"
#include "state/poll_wake.h"
#include "windows/manager_window.h"

namespace tw {

bool run_daemon_command(const std::string& verb) {
  auto output = run_cli({"daemon", verb});
  return output.ok() && output->code == 0;
}

void start_daemon_action(App& app, const std::string& action) {
  // The application outlives every thread it starts, so the thread holds it by reference.
  run_detached([&app, action] { control_daemon(app, action); });
}

void control_daemon(App& app, const std::string& action) {
  bool ok = false;
  if (action == "restart") {
    ok = run_daemon_command("stop") && run_daemon_command("start");
  } else {
    ok = run_daemon_command(action);
  }
  wake_poll(app);
  if (!ok) open_manager(app, "overview");
}

void stop_agent_and_quit(App& app) {
  TrayStatus::Kind kind;
  {
    auto& current = app.state<Current>();
    std::lock_guard<std::mutex> guard(current.lock);
    kind = current.status.kind;
  }
  using Kind = TrayStatus::Kind;
  if (kind == Kind::Connecting || kind == Kind::Online || kind == Kind::ScreenShared) {
    (void)run_cli({"daemon", "stop"});  // quitting goes ahead whatever the stop did
  }
  app.shell().exit(0);
}

}  // namespace tw
