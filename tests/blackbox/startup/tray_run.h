#pragma once
// Runs tarnwick-tray's core on the fake shell, on a thread that plays the main thread.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "startup/run_tray.h"
#include "support/forever.h"
#include "support/fake_shell.h"
#include "support/temp_home.h"

namespace tw::test {

// A temporary home in which the tray's own threads stay local: the agent script is "installed"
// and TARNWICK_NODE names a Node that is never run, so the installer has nothing to do, and an
// agent that is signed in but not running keeps the icon at Stopped. The home and the
// environment are never restored: the tray's detached threads outlive the test.
// (Run one test per process, as ctest does, when a thread checker watches: a later test's
// setenv would race with an earlier test's threads reading HOME.)
inline TempHome& quiet_tray_home() {
  TempHome& home = make_forever<TempHome>();
  home.keep();
  make_forever<ScopedEnv>("TARNWICK_NODE", (home.home() / "no-node").string());
  write_text(home.agent_dir() / "bin" / "tarnwick.mjs", "");
  write_text(home.agent_dir() / "agent.json", R"({"deviceId":"test-device"})");
  return home;
}

class TrayRun {
 public:
  // The shell is never freed: the tray's detached threads keep using it.
  TrayRun() : shell_(make_forever<FakeShell>()) {}
  ~TrayRun() {
    if (thread_.joinable()) {
      shell_.stop();
      thread_.join();
    }
  }

  FakeShell& shell() { return shell_; }

  void start(std::vector<std::string> argv) {
    thread_ = std::thread([this, argv = std::move(argv)] {
      status_ = run_tray(shell_, argv);
      finished_ = true;
    });
  }
  // Starts and waits for the set-up step to succeed.
  bool start_and_set_up(std::vector<std::string> argv) {
    start(std::move(argv));
    return shell_.wait_for([this] { return shell_.setup_done() || finished_; }) &&
           shell_.setup_done();
  }
  // Waits for run_tray to return; its status, or -1000 when it does not return in time.
  int finish(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    if (!wait_until([this] { return finished_.load(); }, timeout)) return -1000;
    thread_.join();
    return status_;
  }
  bool finished() const { return finished_; }

 private:
  FakeShell& shell_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  int status_ = -1;
};

// How long a test watches for something that must not happen (a window, a request).
inline constexpr std::chrono::milliseconds kQuietPeriod{400};

}  // namespace tw::test
