#pragma once
// The pages' web processes: found through this process's own tree, however deep the engine
// starts them (as its children, or under bwrap in a pid namespace of their own), and told apart
// from its other processes (the network process, bwrap, the bus proxy) by the program they run,
// which a process cannot rename the way it can its name.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace tw::window_program {

// Their process ids, as this process sees them.
std::vector<pid_t> web_process_ids();

// Their anonymous resident memory, summed, in KiB; none while no web process runs.
std::optional<std::size_t> web_processes_anonymous_kib();

}  // namespace tw::window_program
