#pragma once
// Starting child processes the one safe way: posix_spawn with an argument vector (never a shell
// string), every descriptor from 3 up closed in the child, SIGPIPE back at its default there, and
// our own ends of the pipes close-on-exec. Waiting is always on the child's own pid.
//
// Users: the agent command line (run to the end, both pipes captured), the status poll's desktop
// helper (stdout and stderr on the null device, reaped with try_reap), cli_spawn (pipes read
// by reader threads, then wait_for_exit) and the GTK shell's window process (one socket passed
// as descriptor 3, held by its handle).

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace tw::proc {

enum class Stdio {
  Null,     // the null device
  Pipe,     // a pipe to us: we write the child's input, or read its output
  Inherit,  // ours
  Closed,   // no stream at all: the child starts with that descriptor closed
};

struct SpawnSpec {
  // Run as given; a name without a slash is searched on PATH, as a shell would.
  std::filesystem::path program;
  std::vector<std::string> arguments;  // without argv[0]; the program path is argv[0]
  // "NAME=value" entries; none keeps our own environment.
  std::optional<std::vector<std::string>> environment;
  Stdio stdin_mode = Stdio::Null;
  Stdio stdout_mode = Stdio::Pipe;
  Stdio stderr_mode = Stdio::Pipe;
  // One descriptor of ours the child gets as its descriptor 3 (the only one above 2 it keeps);
  // -1 for none. Ours stays open.
  int pass_fd = -1;
};

// A started child. The descriptors are ours to use and close; -1 unless that stream is a pipe.
struct Child {
  pid_t pid = -1;
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
};

struct ExitStatus {
  bool exited = false;  // ended by exit(); otherwise by a signal (or lost, see try_reap)
  int code = 0;         // exit status when exited
  int signal = 0;       // the ending signal otherwise
  // The exit status, or -1 when the child did not exit normally.
  int code_or_minus_one() const { return exited ? code : -1; }
};

struct Finished {
  ExitStatus status;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// Starts the child. Fails with the system's description of the error (the program missing or
// not executable, no more processes), or when an argument or environment entry holds a NUL byte,
// which a C string would silently cut short.
Result<Child> spawn(const SpawnSpec& launch);

// Reads both descriptors to their end at the same time, so a child that fills one pipe never
// blocks while we wait on the other, then closes them. Either may be -1.
std::pair<std::string, std::string> read_both(int stdout_fd, int stderr_fd);

// Blocks until the child has ended.
ExitStatus wait_for_exit(pid_t pid);

// Without waiting: the exit status once the child has ended, none while it runs. A pid that is
// not (or no longer) our child counts as ended, with exited false and signal 0.
std::optional<ExitStatus> try_reap(pid_t pid);

// A descriptor that holds the child itself (a pidfd), close-on-exec. It turns readable when the
// child ends, and a signal sent through it never reaches a process that took the pid after the
// child was reaped. Fails where the kernel has none (before Linux 5.3) or descriptors run out.
Result<int> open_child_handle(pid_t pid);

// Without waiting, through the handle: the exit status once the child has ended (it is reaped
// then), none while it runs. One already reaped counts as ended, with exited false and signal 0.
std::optional<ExitStatus> try_reap_handle(int handle);

// Sends `signal` to the child the handle holds; nothing happens once it has been reaped.
void signal_child(int handle, int signal);

// spawn, read_both, wait_for_exit.
Result<Finished> run_to_end(const SpawnSpec& launch);

// Our own environment with each NAME=value of `overrides` in place of any inherited NAME, and
// without any inherited NAME listed in `removed`.
std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::string>>& overrides,
    const std::vector<std::string>& removed = {});

}  // namespace tw::proc
