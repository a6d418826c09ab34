#pragma once
#include <string>

#include "app/app.h"

namespace tw {

// `daemon start` or `daemon stop`; true when the run exited with code 0.
bool run_daemon_command(const std::string& verb);
// "start", "stop" or "restart" on a detached thread; returns at once.
void start_daemon_action(App& app, const std::string& action);
void control_daemon(App& app, const std::string& action);
// Stops a running agent, then exits the program with code 0.
void stop_agent_and_quit(App& app);

}  // namespace tw
