#pragma once
// The one gate through which every agent command line of the tray runs.

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "proc/child_process.h"

namespace tw {

inline constexpr const char* kCliRefused = "That command isn't one Tarnwick runs from here.";

// The argument lists the tray runs: fixed words, and for a few a value checked by its own rule.
struct CliAllowList {
  static bool accepts(const std::vector<std::string>& args);
};

// A child process ready to start: stdin is the null device, stdout and stderr are pipes unless a
// caller (the desktop helper) points them elsewhere.
struct CliCommand {
  std::filesystem::path program;       // the Node executable
  std::vector<std::string> arguments;  // without argv[0]
  std::vector<std::string> environment;  // "NAME=value", FORCE_COLOR=0 included
  proc::Stdio stdout_mode = proc::Stdio::Pipe;
  proc::Stdio stderr_mode = proc::Stdio::Pipe;

  proc::SpawnSpec spawn_spec() const;
};

struct CliOutput {
  int code = -1;  // exit status, -1 when ended by a signal
  std::string stdout_text;  // lossy UTF-8, not trimmed
  std::string stderr_text;
};

// Checks `args` against the allow-list and describes the child, or a display text:
// kCliRefused, "cli-missing" (the installer is then started) or "node-missing".
Result<CliCommand> build_cli_command(const std::vector<std::string>& args);

// Runs the command line to completion, both pipes drained at once. Fails with a text of
// build_cli_command or the system's reason the process could not start.
Result<CliOutput> run_cli(const std::vector<std::string>& args);

}  // namespace tw
