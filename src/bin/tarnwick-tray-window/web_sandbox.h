#pragma once
// The web engine's sandbox (bubblewrap): a web process sees no home folder and no session bus but
// what the engine proxies for it. Where bwrap cannot make its namespaces (a container without
// user namespaces, say), the engine would fail to start its processes and no window could open,
// so a trial of bwrap with the namespaces the engine asks for (and a look for the engine's bus
// proxy, without which it fails the same way) decides first, once per window process; without
// the sandbox the window still opens, and one line on stderr says why.

#include <sys/types.h>

#include <string>

namespace tw::window_program {

class SandboxTrial {
 public:
  // Starts the trial at once, so that it runs while GTK starts. Nothing is tried when the user has
  // switched the engine's sandbox off (WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS).
  SandboxTrial();
  ~SandboxTrial();
  SandboxTrial(const SandboxTrial&) = delete;
  SandboxTrial& operator=(const SandboxTrial&) = delete;

  // Whether the engine may sandbox its web processes. The first call waits for the trial (a few
  // milliseconds) and, when it failed, says so on stderr; later calls repeat the answer.
  bool passed();

 private:
  void finish();

  pid_t pid_ = -1;
  int reason_fd_ = -1;  // bwrap's stderr
  bool finished_ = false;
  bool passed_ = false;
  bool told_ = false;
  std::string failure_;  // why it cannot run here; empty when the user switched it off
};

}  // namespace tw::window_program
