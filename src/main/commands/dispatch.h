#pragma once
#include <span>
#include <string_view>

#include "app/app.h"
#include "shell/shell.h"

namespace tw {

// The command handler of the manager page: decodes the call's arguments, runs the command (short
// ones here on the main thread, the ones that wait on the blocking pool) and sends one reply.
// False only for a name it does not know; nothing a command does escapes as an exception.
bool dispatch_command(App& app, shell::CommandCall& call);

// The names dispatch_command answers, in the order of its table: the one list of the page's
// commands.
std::span<const std::string_view> command_names();

}  // namespace tw
