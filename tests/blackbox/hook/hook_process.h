#pragma once
// Runs the built tarnwick-hook with posix_spawn, its three standard streams on pipes of ours,
// and an environment given in full by the test.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "proc/child_process.h"

namespace tw::testing {

inline std::string hook_binary() {
  return std::string(TARNWICK_BINARY_DIR) + "/src/bin/tarnwick-hook/tarnwick-hook";
}

// The environment of a run: HOME and the XDG folders inside it, PATH, and `extra` on top.
inline std::vector<std::string> hook_environment(
    const std::filesystem::path& home,
    const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  std::vector<std::string> env = {
      "HOME=" + home.string(),
      "XDG_CONFIG_HOME=" + (home / ".config").string(),
      "XDG_DATA_HOME=" + (home / ".local/share").string(),
      "XDG_CACHE_HOME=" + (home / ".cache").string(),
      "XDG_RUNTIME_DIR=" + (home / "run").string(),
      "PATH=/usr/bin:/bin",
  };
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  return env;
}

struct HookRun {
  std::string out;
  std::string err;
  int status = -1;  // exit status; -1 when a signal ended it
};

enum class Stream { Open, ClosedByReader, ClosedInChild };

struct HookOptions {
  std::vector<std::string> env;
  Stream stdout_stream = Stream::Open;
  Stream stderr_stream = Stream::Open;
  bool stdin_closed_in_child = false;
  // Started through this command (its arguments, then the hook's), e.g. to set limits.
  std::vector<std::string> launcher{};
};

class HookProcess {
 public:
  HookProcess(const std::vector<std::string>& args, const HookOptions& options) {
    proc::SpawnSpec launch;
    std::vector<std::string> command = options.launcher;
    command.push_back(hook_binary());
    command.insert(command.end(), args.begin(), args.end());
    launch.program = command.front();
    launch.arguments.assign(command.begin() + 1, command.end());
    launch.environment = options.env;
    launch.stdin_mode = options.stdin_closed_in_child ? proc::Stdio::Closed : proc::Stdio::Pipe;
    launch.stdout_mode =
        options.stdout_stream == Stream::ClosedInChild ? proc::Stdio::Closed : proc::Stdio::Pipe;
    launch.stderr_mode =
        options.stderr_stream == Stream::ClosedInChild ? proc::Stdio::Closed : proc::Stdio::Pipe;
    auto child = proc::spawn(launch);
    if (!child) return;
    pid_ = child->pid;
    input_ = child->stdin_fd;
    output_ = child->stdout_fd;
    errors_ = child->stderr_fd;
    if (options.stdout_stream == Stream::ClosedByReader) close_fd(output_);
    if (options.stderr_stream == Stream::ClosedByReader) close_fd(errors_);
  }

  HookProcess(const HookProcess&) = delete;
  HookProcess& operator=(const HookProcess&) = delete;

  ~HookProcess() {
    close_fd(input_);
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      int status;
      ::waitpid(pid_, &status, 0);
    }
    close_fd(output_);
    close_fd(errors_);
  }

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }

  // Writes to the child's standard input; false once it is gone.
  bool send(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(input_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  void close_input() { close_fd(input_); }

  // The next line of standard output without its line feed, or none within `timeout`.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto feed = out_.find('\n'); feed != std::string::npos) {
        std::string line = out_.substr(0, feed);
        out_.erase(0, feed + 1);
        return line;
      }
      if (!pump(deadline)) return std::nullopt;
    }
  }

  // Closes standard input unless `keep_input`, reads both streams to their end and waits.
  HookRun finish(bool keep_input = false) {
    if (!keep_input) close_input();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (output_ >= 0 || errors_ >= 0) {
      if (!pump(deadline)) break;
    }
    HookRun run;
    run.out = std::move(out_);
    run.err = std::move(err_);
    run.status = wait_exit();
    return run;
  }

  // Waits for the child to end (at most 60 s); its exit status, or -1.
  int wait_exit() {
    if (pid_ <= 0) return -1;
    if (!exited_) {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      for (;;) {
        pid_t done = ::waitpid(pid_, &status_, WNOHANG);
        if (done == pid_) break;
        if (std::chrono::steady_clock::now() > deadline) return -1;
        ::usleep(2000);
      }
      exited_ = true;
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

 private:
  static void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  // Reads what is available on stdout and stderr; false at the deadline or when both ended.
  bool pump(std::chrono::steady_clock::time_point deadline) {
    if (output_ < 0 && errors_ < 0) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return false;
    pollfd entries[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
    int n = ::poll(entries, 2, static_cast<int>(left));
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      if (entries[i].fd < 0 || entries[i].revents == 0) continue;
      ssize_t got = ::read(entries[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close_fd(i == 0 ? output_ : errors_);
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int input_ = -1, output_ = -1, errors_ = -1;
  std::string out_, err_;
  int status_ = 0;
  bool exited_ = false;
};

// One hook-mode run: `input` on standard input, then closed; both outputs read to their end.
inline HookRun run_hook(const std::vector<std::string>& args, const std::string& input,
                        const HookOptions& options) {
  HookProcess process(args, options);
  process.send(input);
  return process.finish();
}

}  // namespace tw::testing
