#pragma once
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "common/result.h"
#include "shell/shell.h"

namespace tw {

// The command handler of the manager page: decodes the call's arguments, runs the command (short
// ones here on the main thread, those that touch the tray's own files in order off it, the ones
// that wait on the blocking pool) and sends one reply.
// False only for a name it does not know; nothing a command does escapes as an exception.
bool dispatch_command(App& app, shell::CommandCall& call);

// One row of the page's command table, the one list of its commands.
struct Command {
  std::string_view name;
  void (*run)(App& app, const shell::CommandCall& call);
  // For a command with arguments: decodes them as `run` does, and runs nothing (the fuzzer and
  // the tests walk the table with it). None for a command without arguments.
  Status (*check_args)(const std::string& command, const nlohmann::json& args);
  // Arguments the command takes (JSON), which the tests call it with; "{}" for none.
  std::string_view sample_args;
};

// The commands dispatch_command answers, in order.
std::span<const Command> command_table();

}  // namespace tw
