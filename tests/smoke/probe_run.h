#pragma once
// How every web-view probe program ends: the shell runs until a hook of the probe calls
// shell.exit(0), with a cap on a broken run.

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "common/result.h"
#include "shell/gtk/gtk_shell.h"

namespace tw::shell::gtk {

// The exit code the cap ends a run with.
inline constexpr int kProbeCapped = 99;

// Runs `shell` under `program` as its argv[0]; ok only when the run ended with 0. The cap is not a
// synchronisation: a healthy run ends in a few seconds, a minute on a machine busy with other
// builds and tests.
inline Status run_probe(GtkShell& shell, const AppConfig& config, AppHooks hooks,
                        const std::string& program, std::chrono::seconds cap) {
  std::thread([&shell, cap] {
    std::this_thread::sleep_for(cap);
    shell.exit(kProbeCapped);
  }).detach();
  Result<int> ran = shell.run(config, std::move(hooks), {program});
  if (!ran.ok()) return fail(program + ": " + ran.error());
  if (*ran == kProbeCapped) {
    return fail(program + ": the probe did not finish within " + std::to_string(cap.count()) +
                " s");
  }
  if (*ran != 0) return fail(program + ": the run ended with " + std::to_string(*ran));
  return {};
}

}  // namespace tw::shell::gtk
