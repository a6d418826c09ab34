#pragma once
// The entry point of tarnwick-tray: composes the application on the given shell and runs it.

#include <string>
#include <vector>

#include "shell/shell.h"

namespace tw {

// Builds the application once and runs its event loop until an explicit exit. `argv` holds the
// program path first. Returns the exit status: the code of the explicit exit, 0 for a second
// launch, non-zero after "failed to build Tarnwick tray: …" on standard error.
int run_tray(shell::Shell& shell, std::vector<std::string> argv);

}  // namespace tw
