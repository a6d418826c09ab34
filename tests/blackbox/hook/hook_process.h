#pragma once
// Runs the built tarnwick-hook with posix_spawn, its three standard streams on pipes of ours,
// and an environment given in full by the test.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    auto wire = [&](int fd, int target, bool closed) {
      if (closed) {
        posix_spawn_file_actions_addclose(&actions, target);
      } else {
        posix_spawn_file_actions_adddup2(&actions, fd, target);
      }
    };
    wire(in[0], 0, options.stdin_closed_in_child);
    wire(out[1], 1, options.stdout_stream == Stream::ClosedInChild);
    wire(err[1], 2, options.stderr_stream == Stream::ClosedInChild);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::string hook = hook_binary();
    std::vector<std::string> launcher = options.launcher;
    std::string program = launcher.empty() ? hook : launcher[0];
    std::vector<char*> argv;
    for (auto& arg : launcher) argv.push_back(arg.data());
    argv.push_back(hook.data());
    std::vector<std::string> args_copy = args;
    for (auto& arg : args_copy) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_copy = options.env;
    std::vector<char*> envp;
    for (auto& entry : env_copy) envp.push_back(entry.data());
    envp.push_back(nullptr);
    if (::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data()) !=
        0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    input_ = in[1];
    output_ = out[0];
    errors_ = err[0];
    if (options.stdout_stream != Stream::Open) close_fd(output_);
    if (options.stderr_stream != Stream::Open) close_fd(errors_);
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
