#include "shell/gtk/program_files.h"

#include <unistd.h>

#include <system_error>

namespace tw::shell::gtk {

namespace fs = std::filesystem;

namespace {

// The window program's folder as seen from the tray's, fixed when the build is configured
// ("../libexec/tarnwick" for the usual layout).
#ifndef TARNWICK_WINDOW_PROGRAM_FROM_BINDIR
#error "TARNWICK_WINDOW_PROGRAM_FROM_BINDIR must be defined"
#endif
constexpr const char* kInstalledFromBindir = TARNWICK_WINDOW_PROGRAM_FROM_BINDIR;

fs::path beside(const fs::path& tray) { return tray.parent_path() / kWindowProgramFile; }

}  // namespace

fs::path installed_window_program(const fs::path& tray) {
  return (tray.parent_path() / kInstalledFromBindir / kWindowProgramFile).lexically_normal();
}

bool is_runnable_program(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

Result<fs::path> running_program() {
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) return fail("cannot find the running program: " + error.message());
  // A program removed or replaced on disk while running reads as "... (deleted)": the window
  // program there now may not be its own.
  if (!exe.is_absolute() || !fs::exists(exe, error)) {
    return fail("the running program is no longer at " + exe.string());
  }
  return exe;
}

std::optional<fs::path> window_program_of(const fs::path& tray) {
  for (const fs::path& candidate : {beside(tray), installed_window_program(tray)}) {
    if (is_runnable_program(candidate)) return candidate;
  }
  return std::nullopt;
}

bool is_build_tree_copy(const fs::path& tray) { return is_runnable_program(beside(tray)); }

Result<fs::path> running_window_program() {
  auto tray = running_program();
  if (!tray) return fail(tray.error());
  if (auto program = window_program_of(*tray)) return *program;
  return fail("cannot find the window program: neither " + beside(*tray).string() + " nor " +
              installed_window_program(*tray).string() + " exists");
}

}  // namespace tw::shell::gtk
