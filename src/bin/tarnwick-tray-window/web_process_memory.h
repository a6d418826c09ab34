#pragma once
// What the pages' web processes hold: the engine starts them as children of the window process.

#include <cstddef>
#include <optional>

namespace tw::window_program {

// The anonymous resident memory of this process's web processes, summed, in KiB; none while no
// web process runs.
std::optional<std::size_t> web_processes_anonymous_kib();

}  // namespace tw::window_program
