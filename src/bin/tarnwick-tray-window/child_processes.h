#pragma once
// The window process's own children: the engine's web and network processes.

#include <chrono>
#include <vector>

#include <sys/types.h>

namespace tw::window_program {

// The children of `parent`, whichever of its threads started them.
std::vector<pid_t> child_processes_of(pid_t parent);

// This process's children.
std::vector<pid_t> child_processes();

// Runs the main loop until no child is left, or `limit` has passed; true when none is left.
bool wait_for_child_processes(std::chrono::milliseconds limit);

}  // namespace tw::window_program
