#include "web_sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

extern char** environ;

namespace tw::window_program {

namespace {

// Where the engine's package runs bwrap and its bus proxy from: its build-time paths, never a
// search of PATH. Without the proxy the engine ends the whole window process.
constexpr const char* kBwrap = "/usr/bin/bwrap";
constexpr const char* kBusProxy = "/usr/bin/xdg-dbus-proxy";
// What the engine asks of bwrap for a web process: namespaces of its own, a /proc and /dev of
// their own, and an end with its parent.
constexpr const char* kTrial[] = {kBwrap,          "--ro-bind",       "/",          "/",
                                  "--unshare-pid", "--unshare-net",   "--unshare-uts",
                                  "--unshare-ipc", "--proc",          "/proc",      "--dev",
                                  "/dev",          "--die-with-parent", "/bin/true", nullptr};
// A trial still running after this long counts as failed.
constexpr int kTrialLimitMs = 2000;

// The user's own switch of the engine, which the engine reads the same way.
bool switched_off_by_user() {
  const char* off = std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
  return off != nullptr && std::strcmp(off, "0") != 0;
}

std::int64_t now_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// bwrap says why on its first line ("bwrap: Creating new namespace failed: …").
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

SandboxTrial::SandboxTrial() {
  if (switched_off_by_user()) {
    finished_ = true;
    return;
  }
  if (::access(kBusProxy, X_OK) != 0) {
    failure_ = std::string(kBusProxy) + ": " + std::strerror(errno);
    finished_ = true;
    return;
  }
  int reason[2];
  if (::pipe2(reason, O_CLOEXEC) != 0) {
    failure_ = std::string("cannot try bwrap: ") + std::strerror(errno);
    finished_ = true;
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);  // we ignore it; bwrap must not inherit that
  sigemptyset(&mask);
  int spawned = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (spawned == 0) {
    spawned = ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (spawned == 0) spawned = ::posix_spawn_file_actions_adddup2(&actions, reason[1], 2);
  if (spawned == 0) spawned = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (spawned == 0) spawned = ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  if (spawned == 0) spawned = ::posix_spawnattr_setsigmask(&attributes, &mask);
  if (spawned == 0) {
    spawned =
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  if (spawned == 0) {
    spawned = ::posix_spawn(&pid_, kBwrap, &actions, &attributes, const_cast<char* const*>(kTrial),
                            environ);
  }
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  ::close(reason[1]);
  if (spawned != 0) {
    ::close(reason[0]);
    pid_ = -1;
    failure_ = std::string(kBwrap) + ": " + std::strerror(spawned);
    finished_ = true;
    return;
  }
  reason_fd_ = reason[0];
}

SandboxTrial::~SandboxTrial() {
  if (reason_fd_ >= 0) ::close(reason_fd_);
  if (pid_ > 0 && !finished_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool SandboxTrial::passed() {
  if (!finished_) finish();
  if (!failure_.empty() && !told_) {
    told_ = true;
    std::fprintf(stderr, "the web engine runs without its sandbox here: %s\n", failure_.c_str());
    std::fflush(stderr);
  }
  return passed_;
}

void SandboxTrial::finish() {
  finished_ = true;
  std::string said;
  std::int64_t end = now_ms() + kTrialLimitMs;
  bool timed_out = false;
  for (;;) {
    std::int64_t left = end - now_ms();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    pollfd polled{reason_fd_, POLLIN, 0};
    int ready = ::poll(&polled, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buffer[1024];
    ssize_t n = ::read(reason_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // bwrap has ended (or closed its stderr)
    if (said.size() < 4096) said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(std::exchange(reason_fd_, -1));
  if (timed_out) ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) {
    failure_ = "bwrap did not finish within " + std::to_string(kTrialLimitMs / 1000) + " s";
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    passed_ = true;
  } else if (!said.empty()) {
    failure_ = first_line(said);
  } else if (WIFEXITED(status)) {
    failure_ = "bwrap ended with status " + std::to_string(WEXITSTATUS(status));
  } else {
    failure_ = "bwrap ended by signal " + std::to_string(WTERMSIG(status));
  }
}

}  // namespace tw::window_program
