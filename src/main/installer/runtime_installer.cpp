#include "installer/runtime_installer.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "cli/child_process.h"
#include "common/files.h"
#include "common/utf8.h"
#include "home/agent_home.h"
#include "installer/setup_script_text.h"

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
  return proc::run_to_end(launch);
}

}  // namespace

bool stamp_is_stale(std::chrono::system_clock::time_point stamp,
                    std::chrono::system_clock::time_point now) {
  return now > stamp && now - stamp > kRuntimeRefreshPeriod;
}

Status ensure_runtime() { return ensure_runtime(SteadyClock()); }

Status ensure_runtime(const Clock& clock) {
  std::unique_lock<std::mutex> held(RUNTIME_SETUP.lock, std::try_to_lock);
  if (!held.owns_lock()) return fail("cli-missing");
  if (RUNTIME_SETUP.last_failure && clock.now() - *RUNTIME_SETUP.last_failure < kSetupBackOff) {
    return fail("cli-missing");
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
