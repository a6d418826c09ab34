#pragma once
// Where the tray's own files are. A build tree keeps the window program beside tarnwick-tray; an
// installed prefix keeps it in libexec/tarnwick/, found relative to the tray's real path, so a
// prefix that is moved or copied whole still works.

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "common/result.h"

namespace tw::shell::gtk {

// The window program's file name.
inline constexpr const char* kWindowProgramFile = "tarnwick-tray-window";

// The running program's real path, from /proc/self/exe (never the working folder or a search
// path). Once the file has been replaced while it runs (an upgrade, a rebuild), the path where
// the program that replaced it is; fails once it has been removed.
Result<std::filesystem::path> running_program();

// The running program's file as it was when it started: its path, and which file that was.
struct ProgramFile {
  std::filesystem::path path;
  dev_t device = 0;
  ino_t inode = 0;
};
// Read it at start, before anything could replace it.
std::optional<ProgramFile> running_program_file();

enum class ProgramOnDisk {
  Same,      // still the file that runs
  Replaced,  // another program is at its path now: an upgrade, a second install, a rebuild
  Removed,   // nothing we may run is at its path any more
};
ProgramOnDisk program_on_disk(const ProgramFile& started);

// The window program of the tray at `tray`: beside it, else in the installed place relative to
// it; none when neither exists.
std::optional<std::filesystem::path> window_program_of(const std::filesystem::path& tray);

// Where an installed prefix keeps the window program of the tray at `tray`.
std::filesystem::path installed_window_program(const std::filesystem::path& tray);

// A copy whose window program lies beside it: a build tree (or files copied out of one).
bool is_build_tree_copy(const std::filesystem::path& tray);

// A regular file we may run.
bool is_runnable_program(const std::filesystem::path& path);

// The window program of the running tray, or why there is none.
Result<std::filesystem::path> running_window_program();

}  // namespace tw::shell::gtk
