#pragma once
#include "app/app.h"
#include "shell/shell.h"

namespace tw {

// The command handler of the manager page. False for a name it does not know.
bool dispatch_command(App& app, shell::CommandCall& call);

}  // namespace tw
