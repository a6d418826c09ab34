#pragma once
// Where the agent lives, and which Node runs it. Recomputed on every call.

#include <filesystem>
#include <optional>

namespace tw {

// ~/.tarnwick, or the relative ".tarnwick" without a home folder.
std::filesystem::path data_dir();
// The Node executable to run the agent script with, or none.
std::optional<std::filesystem::path> find_node();

}  // namespace tw
