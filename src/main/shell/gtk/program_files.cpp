#include "shell/gtk/program_files.h"

#include <sys/stat.h>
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

// What the kernel adds to the path of a file that has been removed (or renamed over).
constexpr std::string_view kDeletedSuffix = " (deleted)";

// /proc/self/exe as a path: the one the program was started from, also once that file is gone.
Result<fs::path> started_path() {
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) return fail("cannot find the running program: " + error.message());
  std::string text = exe.string();
  if (!fs::exists(exe, error) && text.size() > kDeletedSuffix.size() &&
      text.compare(text.size() - kDeletedSuffix.size(), kDeletedSuffix.size(), kDeletedSuffix) == 0) {
    exe = text.substr(0, text.size() - kDeletedSuffix.size());
  }
  if (!exe.is_absolute()) return fail("cannot find the running program: " + text);
  return exe;
}

}  // namespace

fs::path installed_window_program(const fs::path& tray) {
  return (tray.parent_path() / kInstalledFromBindir / kWindowProgramFile).lexically_normal();
}

bool is_runnable_program(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

Result<fs::path> running_program() {
  auto exe = started_path();
  if (!exe) return exe;
  if (!is_runnable_program(*exe)) return fail("the running program is no longer at " + exe->string());
  return exe;
}

std::optional<ProgramFile> running_program_file() {
  auto path = started_path();
  struct stat running {};
  if (!path || ::stat("/proc/self/exe", &running) != 0) return std::nullopt;
  return ProgramFile{*path, running.st_dev, running.st_ino};
}

ProgramOnDisk program_on_disk(const ProgramFile& started) {
  struct stat now {};
  if (!is_runnable_program(started.path) || ::stat(started.path.c_str(), &now) != 0) {
    return ProgramOnDisk::Removed;
  }
  if (now.st_dev != started.device || now.st_ino != started.inode) return ProgramOnDisk::Replaced;
  return ProgramOnDisk::Same;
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
