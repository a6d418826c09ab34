#pragma once
// The one gate through which every agent command line of the tray runs.

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace tw {

inline constexpr const char* kCliRefused = "That command isn't one Tarnwick runs from here.";

// A child process ready to start: stdin is the null device, stdout and stderr are pipes.
struct CliCommand {
  std::filesystem::path program;       // the Node executable
  std::vector<std::string> arguments;  // without argv[0]
  std::vector<std::string> environment;  // "NAME=value", FORCE_COLOR=0 included
};

struct CliOutput {
  int code = -1;  // exit status, -1 when ended by a signal
  std::string stdout_text;
  std::string stderr_text;
};

// Checks `args` against the allow-list and describes the child, or a display text:
// kCliRefused, "cli-missing" (the installer is then started) or "node-missing".
Result<CliCommand> build_cli_command(const std::vector<std::string>& args);

// Runs the command line to completion, both pipes drained at once.
Result<CliOutput> run_cli(const std::vector<std::string>& args);

}  // namespace tw
