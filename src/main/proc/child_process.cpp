#include "proc/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
// glibc 2.36 declares these without C linkage for C++ (fixed in 2.37).
extern "C" {
#include <sys/pidfd.h>
}
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace tw::proc {
namespace {

bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Keeps pipe ends off 0-2, so dup2 in the child never meets its own target.
int above_stdio(int fd) {
  if (fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
  int open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    read = above_stdio(fds[0]);
    write = above_stdio(fds[1]);
    if (read < 0 || write < 0) return errno;
    return 0;
  }
};

ExitStatus from_wait_status(int status) {
  ExitStatus result;
  if (WIFEXITED(status)) {
    result.exited = true;
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // `child_end` is the pipe end the child gets when `mode` is Pipe.
  int stream(int target, Stdio mode, int child_end, int open_flags) {
    switch (mode) {
      case Stdio::Null:
        return ::posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", open_flags, 0);
      case Stdio::Pipe:
        return ::posix_spawn_file_actions_adddup2(&actions_, child_end, target);
      case Stdio::Inherit:
        return 0;
      case Stdio::Closed:
        return ::posix_spawn_file_actions_addclose(&actions_, target);
    }
    return EINVAL;
  }

  // `fd` becomes the child's descriptor 3; dup2 onto itself clears close-on-exec.
  int pass(int fd) {
    passed_ = fd >= 0;
    return passed_ ? ::posix_spawn_file_actions_adddup2(&actions_, fd, 3) : 0;
  }

  int finish() {
    if (int rc = ::posix_spawn_file_actions_addclosefrom_np(&actions_, passed_ ? 4 : 3)) return rc;
    sigset_t defaults, mask;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);  // we ignore it; the child must not inherit that
    sigemptyset(&mask);
    if (int rc = ::posix_spawnattr_setsigdefault(&attr_, &defaults)) return rc;
    if (int rc = ::posix_spawnattr_setsigmask(&attr_, &mask)) return rc;
    return ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attr() { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  bool passed_ = false;
};

}  // namespace

Result<Child> spawn(const SpawnSpec& launch) {
  if (holds_nul(launch.program.native())) return fail("program path holds a NUL byte");
  for (const auto& arg : launch.arguments) {
    if (holds_nul(arg)) return fail("argument holds a NUL byte");
  }
  if (launch.environment) {
    for (const auto& entry : *launch.environment) {
      if (holds_nul(entry)) return fail("environment entry holds a NUL byte");
    }
  }

  Pipe in, out, err;
  if (launch.stdin_mode == Stdio::Pipe) {
    if (int rc = in.open()) return fail(std::strerror(rc));
  }
  if (launch.stdout_mode == Stdio::Pipe) {
    if (int rc = out.open()) return fail(std::strerror(rc));
  }
  if (launch.stderr_mode == Stdio::Pipe) {
    if (int rc = err.open()) return fail(std::strerror(rc));
  }

  SpawnSetup setup;
  int rc = setup.stream(0, launch.stdin_mode, in.read, O_RDONLY);
  if (rc == 0) rc = setup.stream(1, launch.stdout_mode, out.write, O_WRONLY);
  if (rc == 0) rc = setup.stream(2, launch.stderr_mode, err.write, O_WRONLY);
  if (rc == 0) rc = setup.pass(launch.pass_fd);
  if (rc == 0) rc = setup.finish();
  if (rc != 0) return fail(std::strerror(rc));

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(launch.program.c_str()));
  for (const auto& arg : launch.arguments) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  std::vector<char*> envp;
  char** env = environ;
  if (launch.environment) {
    for (const auto& entry : *launch.environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    env = envp.data();
  }

  pid_t pid = -1;
  rc = ::posix_spawnp(&pid, launch.program.c_str(), setup.actions(), setup.attr(), argv.data(), env);
  if (rc != 0) return fail(std::strerror(rc));

  Child child;
  child.pid = pid;
  std::swap(child.stdin_fd, in.write);
  std::swap(child.stdout_fd, out.read);
  std::swap(child.stderr_fd, err.read);
  return child;  // the child's ends close with the Pipes
}

std::pair<std::string, std::string> read_both(int stdout_fd, int stderr_fd) {
  std::pair<std::string, std::string> result;
  int fds[2] = {stdout_fd, stderr_fd};
  std::string* sinks[2] = {&result.first, &result.second};
  char buffer[65536];
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd polled[2];
    nfds_t count = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0) continue;
      polled[count] = {fds[i], POLLIN, 0};
      which[count++] = i;
    }
    if (::poll(polled, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t k = 0; k < count; ++k) {
      if (polled[k].revents == 0) continue;
      int i = which[k];
      ssize_t n = ::read(fds[i], buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        close_fd(fds[i]);
      }
    }
  }
  close_fd(fds[0]);
  close_fd(fds[1]);
  return result;
}

ExitStatus wait_for_exit(pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t got = ::waitpid(pid, &status, 0);
    if (got == pid) return from_wait_status(status);
    if (got < 0 && errno == EINTR) continue;
    return ExitStatus{};
  }
}

std::optional<ExitStatus> try_reap(pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == 0) return std::nullopt;
    if (got == pid) return from_wait_status(status);
    if (got < 0 && errno == EINTR) continue;
    return ExitStatus{};
  }
}

Result<int> open_child_handle(pid_t pid) {
  int handle = ::pidfd_open(pid, 0);
  if (handle < 0) return fail(std::strerror(errno));
  return handle;
}

std::optional<ExitStatus> try_reap_handle(int handle) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PIDFD, static_cast<id_t>(handle), &info, WEXITED | WNOHANG) != 0) {
      if (errno == EINTR) continue;
      return ExitStatus{};
    }
    if (info.si_pid == 0) return std::nullopt;
    ExitStatus status;
    if (info.si_code == CLD_EXITED) {
      status.exited = true;
      status.code = info.si_status;
    } else {
      status.signal = info.si_status;
    }
    return status;
  }
}

void signal_child(int handle, int signal) { ::pidfd_send_signal(handle, signal, nullptr, 0); }

Result<Finished> run_to_end(const SpawnSpec& launch) {
  auto child = spawn(launch);
  if (!child) return fail(child.error());
  close_fd(child->stdin_fd);  // nothing to give it: a piped stdin reads its end at once
  Finished finished;
  auto [out, err] = read_both(child->stdout_fd, child->stderr_fd);
  finished.stdout_bytes = std::move(out);
  finished.stderr_bytes = std::move(err);
  finished.status = wait_for_exit(child->pid);
  return finished;
}

std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::string>>& overrides,
    const std::vector<std::string>& removed) {
  std::vector<std::string> result;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [key, value] : overrides) replaced = replaced || name == key;
    for (const auto& key : removed) replaced = replaced || name == key;
    if (!replaced) result.emplace_back(text);
  }
  for (const auto& [key, value] : overrides) result.push_back(key + "=" + value);
  return result;
}

}  // namespace tw::proc
