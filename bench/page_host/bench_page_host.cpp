// Prints the median time of one page command round trip through the page host (app_mode_get),
// of one api GET through it to the stand-in agent, and of the same GET made directly; then how
// long 1,000 api calls held at the agent for a while take when all are in flight at once, beside
// one such call alone, and how many pool threads that took. Figures only.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/agent_client.h"
#include "commands/blocking_pool.h"
#include "commands/dispatch.h"
#include "common/files.h"
#include "common/http_exchange.h"
#include "proc/child_process.h"
#include "state/managed_state.h"
#include "support/fake_shell.h"
#include "support/manual_clock.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
constexpr int kRounds = 200;
constexpr int kInFlight = 1000;
constexpr int kHoldMs = 1000;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

template <class Work>
double median_ms(Work work) {
  std::vector<double> samples;
  for (int i = 0; i < kRounds; ++i) {
    auto start = Clock::now();
    if (!work()) return -1;
    samples.push_back(ms_since(start));
  }
  return median(samples);
}

bool call_host(unsigned short port, const std::string& command, const json& args) {
  tw::http::Request request{"POST", "/ipc/" + command, {}, args.dump(),
                            std::chrono::milliseconds(10000)};
  auto done = tw::http::exchange(port, request);
  return done.outcome == tw::http::Outcome::Ok && done.response.status == 200;
}

tw::proc::SpawnSpec node_command(const std::string& script, const char* daemon_action) {
  tw::proc::SpawnSpec launch;
  launch.program = "node";
  launch.arguments = {script, "daemon", daemon_action};
  return launch;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/tarnwick-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::filesystem::path home = pattern;
  ::setenv("HOME", home.c_str(), 1);
  for (auto [name, sub] : {std::pair{"XDG_CONFIG_HOME", ".config"}, {"XDG_DATA_HOME", ".local/share"},
                           {"XDG_CACHE_HOME", ".cache"}, {"XDG_RUNTIME_DIR", "run"}}) {
    std::filesystem::create_directories(home / sub);
    ::setenv(name, (home / sub).c_str(), 1);
  }
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  const std::string script = std::string(TARNWICK_SOURCE_DIR) + "/tests/agent/tarnwick.mjs";
  ::setenv("TARNWICK_CLI_ENTRY", script.c_str(), 1);
  (void)tw::files::write_file_atomic(home / ".tarnwick" / "bin" / "tarnwick.mjs", "", 0600);

  auto started = tw::proc::run_to_end(node_command(script, "start"));
  if (!started || started->status.code_or_minus_one() != 0) {
    std::fprintf(stderr, "cannot start the stand-in agent\n");
    return 1;
  }

  tw::proc::SpawnSpec host_spec;
  host_spec.program = std::filesystem::path(TARNWICK_BINARY_DIR) / "tests" / "tarnwick-page-host";
  host_spec.stderr_mode = tw::proc::Stdio::Null;
  auto host = tw::proc::spawn(host_spec);
  if (!host) {
    std::fprintf(stderr, "cannot start the page host: %s\n", host.error().c_str());
    return 1;
  }
  std::string line;
  char c;
  while (::read(host->stdout_fd, &c, 1) == 1 && c != '\n') line += c;
  const unsigned short port =
      static_cast<unsigned short>(std::atoi(line.c_str() + std::strlen("http://127.0.0.1:")));

  const json state_get = {{"method", "GET"}, {"path", "/api/state"}};
  double mode = median_ms([&] { return call_host(port, "app_mode_get", json::object()); });
  double api = median_ms([&] { return call_host(port, "api", state_get); });
  double direct = median_ms([&] { return tw::agent_request("GET", "/api/state", std::nullopt).ok(); });
  std::printf("round trips, median of %d:\n", kRounds);
  std::printf("  app_mode_get through the page host     %8.3f ms\n", mode);
  std::printf("  api GET /api/state through the host    %8.3f ms\n", api);
  std::printf("  GET /api/state directly (reference)    %8.3f ms   host adds %.3f ms\n", direct,
              api - direct);
  ::kill(host->pid, SIGTERM);
  tw::proc::wait_for_exit(host->pid);

  // 1,000 api calls through the dispatcher at once, each held kHoldMs at the agent.
  auto& shell = *new tw::test::FakeShell;
  auto& clock = *new tw::test::ManualClock;
  auto& app = *new tw::App(shell, clock, {"bench"});
  app.manage(std::make_shared<tw::PollWake>(tw::PollWake{std::make_shared<tw::PollWakeChannel>()}));
  std::filesystem::path scenario = home / ".tarnwick" / "standin-scenario.json";
  (void)tw::files::write_file_atomic(
      scenario, json({{"paths", {{"/api/held", {{"delayMs", kHoldMs}, {"body", {{"ok", true}}}}}}}}).dump(),
      0600);
  const json held = {{"method", "GET"}, {"path", "/api/held"}};
  auto invoke_all = [&](int count) {
    std::vector<std::shared_ptr<tw::test::RecordingReply>> replies;
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
      auto reply = std::make_shared<tw::test::RecordingReply>();
      tw::shell::CommandCall call{"api", held, "main", reply};
      tw::dispatch_command(app, call);
      replies.push_back(reply);
    }
    int ok = 0;
    for (auto& reply : replies) {
      reply->wait(std::chrono::seconds(60));
      ok += reply->value() ? 1 : 0;
    }
    return std::pair{ms_since(start), ok};
  };
  auto [alone, alone_ok] = invoke_all(1);
  auto [all, all_ok] = invoke_all(kInFlight);
  auto figures = tw::blocking_pool_figures();
  std::printf("api calls held %d ms at the agent:\n", kHoldMs);
  std::printf("  one call alone (reference)             %8.1f ms\n", alone);
  std::printf("  %d calls in flight at once            %8.1f ms   %d answered, %.2fx one call\n",
              kInFlight, all, all_ok, all / alone);
  std::printf("  pool threads at most                   %8zu\n", figures.most_threads);

  (void)tw::proc::run_to_end(node_command(script, "stop"));
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  std::fflush(stdout);
  std::_Exit(alone_ok == 1 && all_ok == kInFlight ? 0 : 1);
}
