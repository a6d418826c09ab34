#include "daemon/daemon_control.h"

#include <thread>

namespace tw {

// Stand-in until daemon control lands: quitting just exits.
bool run_daemon_command(const std::string&) { return false; }
void start_daemon_action(App& app, const std::string& action) {
  std::thread([&app, action] { control_daemon(app, action); }).detach();
}
void control_daemon(App&, const std::string&) {}
void stop_agent_and_quit(App& app) { app.shell().exit(0); }

}  // namespace tw
