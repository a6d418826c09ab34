#pragma once
// The tray's start, stop and restart actions and its quit. The agent daemon is only ever driven
// through its command line; each action runs on a detached thread of its own.
#include <string>

#include "app/app.h"

namespace tw {

// `daemon start` or `daemon stop`; true when the run exited with code 0.
bool run_daemon_command(const std::string& verb);
// "start", "stop" or "restart" on a detached thread; returns at once.
void start_daemon_action(App& app, const std::string& action);
// The action's thread: the command or commands, a poll wake-up, and on failure the manager
// window at its overview.
void control_daemon(App& app, const std::string& action);
// Stops the agent when it is running, then exits the program with code 0.
void stop_agent_and_quit(App& app);

}  // namespace tw
