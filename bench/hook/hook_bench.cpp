// Benchmark of tarnwick-hook. Prints figures; asserts nothing.
//
// 1. One hook event round trip (spawn, a 1 KiB event on standard input, POST to a stand-in agent
//    that answers at once, the reply on standard output) against a bare C++ program and against
//    curl doing the same POST, interleaved in one run: medians and ratios, peak resident memory.
// 2. The MCP bridge with 1,000 requests in flight against 1,000 direct POSTs in flight, and one
//    request at a time both ways: the latency the bridge adds per request. Every request's clock
//    starts when it is handed to its client (a batch: all at the same moment), both ways alike.
//
// Usage: bench_hook_runner <tarnwick-hook> <bare program> <rss probe> <curl or ""> [build type]

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/files.h"
#include "common/http_exchange.h"
#include "proc/child_process.h"
#include "support/loopback_server.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}
double median(const std::vector<double>& values) { return percentile(values, 0.5); }

using tw::testing::send_text;

// The stand-in agent: answers every request at once, one detached thread per connection.
class Agent {
 public:
  Agent() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 4096);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    std::thread([this] {
      for (;;) {
        int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::thread([client] { serve(client); }).detach();
      }
    }).detach();
  }
  unsigned short port() const { return port_; }

 private:
  static void serve(int fd) {
    std::string data;
    char buffer[16384];
    std::size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        ::close(fd);
        return;
      }
      data.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t length = 0;
    if (auto at = data.find("Content-Length: "); at != std::string::npos && at < head_end) {
      length = std::strtoul(data.c_str() + at + 16, nullptr, 10);
    }
    while (data.size() < head_end + 4 + length) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        ::close(fd);
        return;
      }
      data.append(buffer, static_cast<std::size_t>(n));
    }
    std::string body = R"({"ok":true})";
    if (data.compare(0, 10, "POST /mcp ") == 0) {
      auto message = nlohmann::json::parse(data.substr(head_end + 4), nullptr, false);
      nlohmann::json id = message.is_object() && message.contains("id") ? message["id"] : nullptr;
      body = R"({"jsonrpc":"2.0","id":)" + id.dump() +
             R"(,"result":{"content":[{"type":"text","text":"done"}]}})";
    }
    send_text(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    ::close(fd);
  }

  int fd_ = -1;
  unsigned short port_ = 0;
};

struct Run {
  double ms = 0;
  std::string out;
  int status = -1;
};

// A child with standard input and output on our pipes, standard error on /dev/null.
struct Child {
  pid_t pid = -1;
  int input = -1;
  int output = -1;
};

Child spawn_child(std::vector<std::string> argv, std::vector<std::string> env) {
  tw::proc::SpawnSpec launch;
  launch.program = argv.front();
  launch.arguments.assign(argv.begin() + 1, argv.end());
  launch.environment = std::move(env);
  launch.stdin_mode = tw::proc::Stdio::Pipe;
  launch.stdout_mode = tw::proc::Stdio::Pipe;
  launch.stderr_mode = tw::proc::Stdio::Null;
  Child child;
  if (auto started = tw::proc::spawn(launch)) {
    child.pid = started->pid;
    child.input = started->stdin_fd;
    child.output = started->stdout_fd;
  }
  return child;
}

// Spawns, writes `input` and closes it, reads standard output to its end, waits.
Run spawn_and_wait(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& input) {
  Run run;
  auto start = Clock::now();
  Child child = spawn_child(argv, env);
  if (child.pid > 0) {
    std::size_t done = 0;
    while (done < input.size()) {
      ssize_t n = ::write(child.input, input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  ::close(child.input);
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(child.output, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(child.output);
  if (child.pid > 0) {
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    run.ms = ms_between(start, Clock::now());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return run;
}

// A PreToolUse event of exactly `size` bytes, mostly one long command string: plain letters, or
// lines of source text with the escapes a file's contents bring (quotes, line feeds, tabs).
std::string sized_event(std::size_t size, bool escaped = false) {
  std::string event = R"({"hook_event_name":"PreToolUse","session_id":"5b1f0c1e-0d3a-4f8e-9a51-2c7a9e6b7d10",)"
                      R"("tool_name":"Bash","tool_input":{"command":")";
  std::string tail = R"("}})";
  const std::size_t end = size - tail.size();
  const std::string line = R"(\tprintf(\"%s\\n\", name); // café\n)";
  while (escaped && event.size() + line.size() <= end) event += line;
  event += std::string(end - event.size(), 'x');
  return event + tail;
}

struct Series {
  std::vector<double> ms;
  std::vector<double> rss;  // through the probe, in KiB
};

void print_series(const char* name, const Series& series) {
  std::printf("  %-30s median %7.3f ms   p10 %7.3f   p90 %7.3f   peak RSS max %6.0f KiB\n", name,
              median(series.ms), percentile(series.ms, 0.1), percentile(series.ms, 0.9),
              percentile(series.rss, 1.0));
}

// Peak resident memory of one run, through the probe; -1 when it could not be read.
double probed_rss_kib(const std::string& probe, std::vector<std::string> args,
                      const std::vector<std::string>& env, const std::string& input) {
  args.insert(args.begin(), probe);
  Run run = spawn_and_wait(args, env, input);
  auto at = run.out.rfind("maxrss_kib=");
  return at == std::string::npos ? -1 : std::strtod(run.out.c_str() + at + 11, nullptr);
}

// VmHWM of a running process, in KiB.
long peak_rss_kib(pid_t pid) {
  auto status = tw::files::read_file("/proc/" + std::to_string(pid) + "/status");
  if (!status.ok()) return -1;
  auto at = status->find("VmHWM:");
  return at == std::string::npos ? -1 : std::strtol(status->c_str() + at + 6, nullptr, 10);
}

// --- The MCP bridge --------------------------------------------------------------------------

std::string mcp_line(int id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":"echo","arguments":{"text":"hello"}}})";
}

// Reads answers off the bridge's output and records when each id arrived.
class AnswerLog {
 public:
  explicit AnswerLog(int fd) : fd_(fd), reader_([this] { read(); }) {}
  ~AnswerLog() { reader_.join(); }

  bool wait_for(std::size_t count, std::chrono::seconds timeout) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return arrived_.size() >= count; });
  }
  std::map<long, Clock::time_point> arrived() {
    std::lock_guard guard(lock_);
    return arrived_;
  }

 private:
  void read() {
    std::string pending;
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      auto now = Clock::now();
      pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t feed;
      while ((feed = pending.find('\n')) != std::string::npos) {
        auto answer = nlohmann::json::parse(pending.substr(0, feed), nullptr, false);
        pending.erase(0, feed + 1);
        if (!answer.is_object() || !answer["id"].is_number_integer()) continue;
        std::lock_guard guard(lock_);
        arrived_[answer["id"].get<long>()] = now;
        changed_.notify_all();
      }
    }
  }

  int fd_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<long, Clock::time_point> arrived_;
  std::thread reader_;
};

struct BatchFigures {
  std::vector<double> latency_ms;
  double wall_ms = 0;
  std::size_t answered = 0;
};

void print_batch(const char* name, const BatchFigures& figures) {
  std::printf("  %-36s %4zu answered   wall %8.2f ms   latency median %7.2f ms   p90 %7.2f   max %7.2f\n",
              name, figures.answered, figures.wall_ms, median(figures.latency_ms),
              percentile(figures.latency_ms, 0.9), percentile(figures.latency_ms, 1.0));
}

// `count` direct POSTs to /mcp, all handed to the client at once or one after another. A request's
// clock starts when it is handed over: for the batch, the moment the waiting threads are released
// (as the bridge's batch starts when its lines are written), so time spent waiting for a thread to
// run counts, as waiting in the bridge's queue does.
BatchFigures direct_posts(unsigned short port, const std::string& token, int count, bool parallel) {
  BatchFigures figures;
  std::vector<double> latency(static_cast<std::size_t>(count), -1);
  auto post = [&](int i, Clock::time_point handed) {
    tw::http::Request request;
    request.method = "POST";
    request.target = "/mcp";
    request.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
    request.body = mcp_line(i + 1);
    request.timeout = std::chrono::seconds(60);
    auto result = tw::http::exchange(port, request);
    if (result.outcome == tw::http::Outcome::Ok && result.response.status == 200) {
      latency[static_cast<std::size_t>(i)] = ms_between(handed, Clock::now());
    }
  };
  auto start = Clock::now();
  if (parallel) {
    std::mutex lock;
    std::condition_variable go;
    bool released = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([&, i] {
        {
          std::unique_lock guard(lock);
          go.wait(guard, [&] { return released; });
        }
        post(i, start);
      });
    }
    {
      std::lock_guard guard(lock);
      start = Clock::now();
      released = true;
    }
    go.notify_all();
    for (auto& thread : threads) thread.join();
  } else {
    for (int i = 0; i < count; ++i) post(i, Clock::now());
  }
  figures.wall_ms = ms_between(start, Clock::now());
  for (double value : latency) {
    if (value >= 0) figures.latency_ms.push_back(value);
  }
  figures.answered = figures.latency_ms.size();
  return figures;
}

// `count` requests through one bridge: all written at once, or each after the previous answer.
BatchFigures bridge_requests(const std::string& hook, const std::vector<std::string>& env, int count,
                             bool parallel, long& max_rss_kib) {
  BatchFigures figures;
  Child bridge = spawn_child({hook, "--mcp"}, env);
  if (bridge.pid < 0) return figures;
  std::vector<Clock::time_point> sent(static_cast<std::size_t>(count) + 1);
  max_rss_kib = -1;
  {
    AnswerLog answers(bridge.output);
    // Warm the bridge up (its first line pays for the program's start).
    std::string warm = R"({"jsonrpc":"2.0","id":0,"method":"ping"})" "\n";
    if (::write(bridge.input, warm.data(), warm.size()) < 0) return figures;
    answers.wait_for(1, std::chrono::seconds(30));
    auto start = Clock::now();
    if (parallel) {
      // The whole batch is handed over in one write, its clocks started together, as the direct
      // batch's threads are released together.
      std::string batch;
      for (int i = 1; i <= count; ++i) batch += mcp_line(i) + "\n";
      start = Clock::now();
      for (int i = 1; i <= count; ++i) sent[static_cast<std::size_t>(i)] = start;
      for (std::size_t done = 0; done < batch.size();) {
        ssize_t n = ::write(bridge.input, batch.data() + done, batch.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
    } else {
      for (int i = 1; i <= count; ++i) {
        std::string line = mcp_line(i) + "\n";
        sent[static_cast<std::size_t>(i)] = Clock::now();
        if (::write(bridge.input, line.data(), line.size()) < 0) break;
        answers.wait_for(static_cast<std::size_t>(i) + 1, std::chrono::seconds(60));
      }
    }
    answers.wait_for(static_cast<std::size_t>(count) + 1, std::chrono::seconds(120));
    auto arrived = answers.arrived();
    Clock::time_point last = start;
    for (int i = 1; i <= count; ++i) {
      auto found = arrived.find(i);
      if (found == arrived.end()) continue;
      figures.latency_ms.push_back(ms_between(sent[static_cast<std::size_t>(i)], found->second));
      last = std::max(last, found->second);
    }
    figures.wall_ms = ms_between(start, last);
    figures.answered = figures.latency_ms.size();
    max_rss_kib = peak_rss_kib(bridge.pid);
    ::close(bridge.input);
  }
  int status = 0;
  ::waitpid(bridge.pid, &status, 0);
  ::close(bridge.output);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <tarnwick-hook> <bare program> <rss probe> [curl] [build type]\n",
                 argv[0]);
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  const std::string hook = argv[1];
  const std::string bare = argv[2];
  const std::string probe = argv[3];
  const std::string curl = argc > 4 ? argv[4] : "";
  const std::string build_type = argc > 5 ? argv[5] : "";

  Agent agent;
  char pattern[] = "/tmp/tarnwick-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path home = pattern;
  std::filesystem::create_directories(home / ".tarnwick");
  const std::string mcp_token(64, 'c');
  (void)tw::files::write_file_atomic(home / ".tarnwick" / "control.json",
                                     R"({"port":)" + std::to_string(agent.port()) +
                                         R"(,"token":"bench-token","pid":)" +
                                         std::to_string(::getpid()) + "}");
  (void)tw::files::write_file_atomic(home / ".tarnwick" / "mcp.json",
                                     R"({"token":")" + mcp_token + R"("})");
  const std::vector<std::string> env = {"HOME=" + home.string(), "PATH=/usr/bin:/bin"};
  const std::string event = sized_event(1024);
  const std::string url = "http://127.0.0.1:" + std::to_string(agent.port()) + "/api/claude-hook";

  std::vector<std::string> hook_argv = {hook, "hook", "PreToolUse"};
  std::vector<std::string> bare_argv = {bare};
  std::vector<std::string> curl_argv = {curl, "-s", "--noproxy", "*", "--max-time", "3", "-X",
                                        "POST", "-H", "Authorization: Bearer bench-token", "-H",
                                        "Content-Type: application/json", "--data-binary", "@-",
                                        url};

  Run check = spawn_and_wait(hook_argv, env, event);
  if (check.out != R"({"ok":true})") {
    std::fprintf(stderr, "the hook did not relay the reply (got \"%s\")\n", check.out.c_str());
    return 1;
  }
  const bool with_curl = !curl.empty() && spawn_and_wait(curl_argv, env, event).out == R"({"ok":true})";

  const int warmups = 20, rounds = 300;
  Series hook_series, bare_series, curl_series;
  for (int i = 0; i < warmups + rounds; ++i) {
    auto record = [&](Series& series, const std::vector<std::string>& args) {
      Run run = spawn_and_wait(args, env, event);
      if (i >= warmups) series.ms.push_back(run.ms);
      if (i < 20) series.rss.push_back(probed_rss_kib(probe, args, env, event));
    };
    record(bare_series, bare_argv);
    record(hook_series, hook_argv);
    if (with_curl) record(curl_series, curl_argv);
  }

  std::printf("tarnwick-hook benchmark (%s build, %d rounds, interleaved, 1 KiB event)\n",
              build_type.empty() ? "unknown" : build_type.c_str(), rounds);
  std::printf("Hook event round trip (spawn, event on stdin, POST, reply on stdout):\n");
  print_series("bare C++ program", bare_series);
  print_series("tarnwick-hook hook PreToolUse", hook_series);
  if (with_curl) print_series("curl one-liner", curl_series);
  double hook_ms = median(hook_series.ms);
  std::printf("  hook / bare program: %.2fx (target <= 2.5x)\n", hook_ms / median(bare_series.ms));
  if (with_curl) {
    std::printf("  hook / curl:         %.2fx (target < 0.33x)\n", hook_ms / median(curl_series.ms));
  } else {
    std::printf("  curl not available: no comparison\n");
  }
  std::printf("  hook peak RSS:       %.0f KiB = %.2f MiB (target < 8 MiB)\n",
              percentile(hook_series.rss, 1.0), percentile(hook_series.rss, 1.0) / 1024);
  std::printf("  (peak RSS through a probe process, whose own ~1 MiB counts until the exec)\n");

  std::printf("Hook event sizes (interleaved with the bare program and curl posting the same bytes):\n");
  const std::pair<std::size_t, bool> sizes[] = {
      {1024, false}, {64 * 1024, false}, {1024 * 1024, false}, {1024 * 1024, true}};
  for (auto [size, escaped] : sizes) {
    const std::string sized = sized_event(size, escaped);
    const int sized_rounds = size >= 1024 * 1024 ? 60 : 150;
    Series hook_sized, bare_sized, curl_sized;
    for (int i = 0; i < 5 + sized_rounds; ++i) {
      auto record = [&](Series& series, const std::vector<std::string>& args) {
        Run run = spawn_and_wait(args, env, sized);
        if (i >= 5) series.ms.push_back(run.ms);
        if (i < 10) series.rss.push_back(probed_rss_kib(probe, args, env, sized));
      };
      record(bare_sized, bare_argv);
      record(hook_sized, hook_argv);
      if (with_curl) record(curl_sized, curl_argv);
    }
    std::printf(" %zu KiB event%s:\n", size / 1024, escaped ? " (source text with escapes)" : "");
    print_series("bare C++ program", bare_sized);
    print_series("tarnwick-hook hook PreToolUse", hook_sized);
    if (with_curl) {
      print_series("curl one-liner", curl_sized);
      std::printf("  hook / curl: %.2fx (target <= 1x at 1 MiB)\n",
                  median(hook_sized.ms) / median(curl_sized.ms));
    }
    std::printf("  hook / bare: %.2fx   hook peak RSS %.0f KiB = event + %.2f MiB (target <= 4 MiB)\n",
                median(hook_sized.ms) / median(bare_sized.ms), percentile(hook_sized.rss, 1.0),
                (percentile(hook_sized.rss, 1.0) - static_cast<double>(size) / 1024) / 1024);
  }

  std::printf("MCP bridge against direct POSTs to the same stand-in:\n");
  const int in_flight = 1000;
  long rss_parallel = 0, rss_serial = 0;
  BatchFigures direct_parallel = direct_posts(agent.port(), mcp_token, in_flight, true);
  BatchFigures bridged_parallel = bridge_requests(hook, env, in_flight, true, rss_parallel);
  BatchFigures direct_serial = direct_posts(agent.port(), mcp_token, 200, false);
  BatchFigures bridged_serial = bridge_requests(hook, env, 200, false, rss_serial);
  print_batch("direct, 1000 in flight", direct_parallel);
  print_batch("through the bridge, 1000 in flight", bridged_parallel);
  print_batch("direct, one at a time (200)", direct_serial);
  print_batch("through the bridge, one at a time", bridged_serial);
  std::printf("  added latency per request, 1000 in flight: median %+.2f ms (wall %+.3f ms per request)\n",
              median(bridged_parallel.latency_ms) - median(direct_parallel.latency_ms),
              (bridged_parallel.wall_ms - direct_parallel.wall_ms) / in_flight);
  std::printf("  added latency per request, one at a time:  median %+.3f ms\n",
              median(bridged_serial.latency_ms) - median(direct_serial.latency_ms));
  std::printf("  bridge peak RSS (VmHWM): %ld KiB with 1000 in flight, %ld KiB one at a time\n",
              rss_parallel, rss_serial);

  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  // The stand-in's detached threads end with the process.
  std::fflush(stdout);
  ::_exit(0);
}
