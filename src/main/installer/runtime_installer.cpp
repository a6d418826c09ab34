#include "installer/runtime_installer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <string>

#include "agent/agent_errors.h"
#include "common/files.h"
#include "common/utf8.h"
#include "home/agent_home.h"
#include "installer/setup_script_text.h"
#include "proc/child_process.h"

namespace tw {

const std::string_view SETUP_SCRIPT = installer::kSetupScriptText;
RuntimeSetup RUNTIME_SETUP;

namespace {

constexpr const char* kSetupFailed =
    "Couldn't set up Tarnwick on this computer (check your internet connection). ";

bool runtime_ready() {
  return files::is_regular_file(data_dir() / "bin" / "tarnwick.mjs") && find_node().has_value();
}

bool runtime_stale() {
  std::filesystem::path runtime = data_dir() / "runtime";
  if (!files::is_regular_file(runtime / "node")) return false;
  struct stat info {};
  if (::stat((runtime / "node.version").c_str(), &info) != 0) return false;
  auto stamp = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(info.st_mtim.tv_sec) +
          std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
  return stamp_is_stale(stamp, std::chrono::system_clock::now());
}

// Only the end of the script's error output is kept: that is where its reason is.
constexpr std::size_t kErrorOutputKept = 64 * 1024;

void keep_tail(std::string& kept, const char* data, std::size_t size) {
  kept.append(data, size);
  if (kept.size() > 2 * kErrorOutputKept) kept.erase(0, kept.size() - kErrorOutputKept);
}

bool has_ended(pid_t pid) {
  // Peeks without reaping, so wait_for_exit still gets the status.
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Reads the script's error output until the script itself has ended and the pipe holds nothing
// more: a child the script left behind may keep the pipe open, and write to it, for as long as
// it lives.
std::string read_error_output(pid_t pid, int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string kept;
  char buffer[65536];
  std::size_t since_check = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      keep_tail(kept, buffer, static_cast<std::size_t>(n));
      since_check += static_cast<std::size_t>(n);
      if (since_check < 1024 * 1024) continue;
    } else if (n == 0) {
      break;
    } else if (errno == EINTR) {
      continue;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
      break;
    }
    since_check = 0;
    if (has_ended(pid)) {
      // What the script wrote before it ended is in the pipe by now.
      std::size_t drained = 0;
      while (drained < 1024 * 1024 && (n = ::read(fd, buffer, sizeof buffer)) > 0) {
        keep_tail(kept, buffer, static_cast<std::size_t>(n));
        drained += static_cast<std::size_t>(n);
      }
      break;
    }
    if (n < 0) {
      pollfd entry{fd, POLLIN, 0};
      ::poll(&entry, 1, 100);
    }
  }
  if (kept.size() > kErrorOutputKept) kept.erase(0, kept.size() - kErrorOutputKept);
  return kept;
}

Result<proc::Finished> run_setup_script() {
  proc::SpawnSpec launch;
  launch.program = "/bin/sh";
  launch.arguments = {"-c", std::string(SETUP_SCRIPT)};
  launch.environment = proc::environment_with({{"TARNWICK_HOST", std::string(kServiceOrigin)},
                                             {"NODE_MAJOR", "24"},
                                             {"FORCE_COLOR", "0"}});
  launch.stdin_mode = proc::Stdio::Null;
  launch.stdout_mode = proc::Stdio::Null;
  launch.stderr_mode = proc::Stdio::Pipe;
  auto child = proc::spawn(launch);
  if (!child) return fail(child.error());
  proc::Finished finished;
  finished.stderr_bytes = read_error_output(child->pid, child->stderr_fd);
  ::close(child->stderr_fd);
  finished.status = proc::wait_for_exit(child->pid);
  return finished;
}

}  // namespace

bool stamp_is_stale(std::chrono::system_clock::time_point stamp,
                    std::chrono::system_clock::time_point now) {
  return now > stamp && now - stamp > kRuntimeRefreshPeriod;
}

Status ensure_runtime() { return ensure_runtime(SteadyClock()); }

Status ensure_runtime(const Clock& clock) {
  std::unique_lock<std::mutex> held(RUNTIME_SETUP.lock, std::try_to_lock);
  if (!held.owns_lock()) return fail(agent_error::kCliMissing);
  if (RUNTIME_SETUP.last_failure && clock.now() - *RUNTIME_SETUP.last_failure < kSetupBackOff) {
    return fail(agent_error::kCliMissing);
  }

  bool ready = runtime_ready();
  if (ready && !runtime_stale()) return {};

  auto finished = run_setup_script();
  if (!finished) return fail(finished.error());  // the failure time stays as it was
  if (finished->status.exited && finished->status.code == 0) {
    RUNTIME_SETUP.last_failure.reset();
    return {};
  }
  RUNTIME_SETUP.last_failure = clock.now();
  if (ready) return {};  // the agent can already run; only the refresh failed
  return fail(kSetupFailed + std::string(utf8::trim(utf8::lossy(finished->stderr_bytes))));
}

void ensure_runtime_in_background() {
  Status status = ensure_runtime();
  if (!status) {
    std::string line = status.error() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
}

}  // namespace tw
