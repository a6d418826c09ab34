#pragma once
// The page's agent command lines: run to the end (`cli`), or started with their output streamed
// line by line as the events "cli-output" {stream, line} and then "cli-exit" {code}.

#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "cli/agent_cli.h"
#include "commands/command_args.h"
#include "common/result.h"

namespace tw {

inline constexpr const char* kCliOutputEvent = "cli-output";
inline constexpr const char* kCliExitEvent = "cli-exit";

// A CliOutput as the page receives it: code, stdout, stderr, in this order.
nlohmann::ordered_json cli_output_json(const CliOutput& output);

// Starts the command line and its pump and waiter threads; fails with a text of
// build_cli_command or the system's reason the process could not start, and then nothing runs.
Status cli_spawn(App& app, const CliArgs& args);

// Starts a thread that pumps one of a child's output streams (`fd`, which it closes at the end).
std::thread spawn_output_pump(App& app, int fd, const char* stream);
// Emits one "cli-output" per line of `fd` until it ends. A final line without a line feed is
// emitted at the end; the bytes of a line cut off by a read error are dropped.
void pump_cli_output(App& app, int fd, const std::string& stream);
// Waits for the child, then for both pumps, then emits "cli-exit" and wakes the status poll.
void wait_cli_exit(App& app, pid_t pid, std::thread stdout_pump, std::thread stderr_pump);

// One line as it is sent: lossy UTF-8 without trailing white space.
std::string cli_line_text(std::string_view bytes);

// Sends an event to every window of the application; a failure to deliver is ignored.
void emit_to_windows(App& app, const std::string& event, const nlohmann::json& payload);

}  // namespace tw
