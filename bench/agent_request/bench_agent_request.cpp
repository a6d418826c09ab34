// Prints the median time of one GET /api/state through agent_request and through curl, against
// the same stand-in daemon, and their ratio. Figures only; nothing here passes or fails on time.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/agent_client.h"
#include "common/files.h"
#include "proc/child_process.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 200;

double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

tw::Result<tw::proc::Finished> run(const std::string& program, std::vector<std::string> args) {
  tw::proc::SpawnSpec launch;
  launch.program = program;
  launch.arguments = std::move(args);
  return tw::proc::run_to_end(launch);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/tarnwick-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::filesystem::path home = pattern;
  ::setenv("HOME", home.c_str(), 1);
  const std::string script = std::string(TARNWICK_SOURCE_DIR) + "/tests/agent/tarnwick.mjs";

  auto started = run("node", {script, "daemon", "start"});
  if (!started || started->status.code_or_minus_one() != 0) {
    std::fprintf(stderr, "cannot start the stand-in agent\n");
    return 1;
  }
  auto control = tw::files::read_file(home / ".tarnwick" / "control.json");
  auto parsed = nlohmann::json::parse(control.value_or("{}"), nullptr, false);
  const std::string port = std::to_string(parsed.value("port", 0));
  // The token goes to curl in a file, never on its command line.
  const auto header_file = home / "auth-header";
  (void)tw::files::write_file_atomic(header_file, "Authorization: Bearer " + parsed.value("token", "") + "\n", 0600);
  const std::string url = "http://127.0.0.1:" + port + "/api/state";

  std::vector<double> ours, curl, curl_inner;
  int failures = 0;
  for (int i = 0; i < kRounds; ++i) {
    auto t0 = Clock::now();
    auto reply = tw::agent_request("GET", "/api/state", std::nullopt);
    auto t1 = Clock::now();
    auto fetched = run("curl", {"-s", "-f", "--noproxy", "*", "-o", "/dev/null", "-w", "%{time_total}", "-H", std::string("@").append(header_file.string()), url});
    auto t2 = Clock::now();
    if (!reply || !fetched || fetched->status.code_or_minus_one() != 0) ++failures;
    ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    curl.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    if (fetched) curl_inner.push_back(std::strtod(fetched->stdout_bytes.c_str(), nullptr) * 1000.0);
  }
  (void)run("node", {script, "daemon", "stop"});
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);

  const double a = median_ms(ours), b = median_ms(curl);
  std::printf("agent_request GET /api/state, %d rounds against the stand-in daemon\n", kRounds);
  std::printf("  agent_request (in process)   median %8.3f ms\n", a);
  std::printf("  curl (one process a request) median %8.3f ms\n", b);
  std::printf("  curl's own request time      median %8.3f ms (its -w time_total, start-up excluded)\n",
              curl_inner.empty() ? 0.0 : median_ms(curl_inner));
  std::printf("  ratio curl / agent_request   %8.1fx\n", b / a);
  if (failures) std::printf("  failed rounds: %d\n", failures);
  return failures ? 1 : 0;
}
