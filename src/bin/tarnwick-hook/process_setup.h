#pragma once
// What the process does before anything else, and its few ways to the outside.

#include <filesystem>
#include <string_view>

namespace tw::hook {

// Undoes what the launcher left (inherited_state::reset: SIGCHLD at its default, closed standard
// streams on /dev/null, so no file this program opens later can land on descriptor 0, 1 or 2 and
// receive what is meant for the assistant); ignores SIGPIPE, so a closed pipe is a failed write
// instead of death.
void prepare_process();

// Writes the whole text to `fd` in as few writes as the kernel allows. False on any failure.
bool write_all(int fd, std::string_view text);

// The agent's home folder: $HOME/.tarnwick, else the user database's home, else ".tarnwick".
std::filesystem::path data_folder();

}  // namespace tw::hook
