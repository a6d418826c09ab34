#pragma once
// The tray's core wired to the recording fake shell and a manual clock, in a temporary HOME, with
// the stand-in agent as the agent's command line. The managed state and the icon "main" are set
// up the way start-up does it.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "state/managed_state.h"
#include "support/fake_shell.h"
#include "support/manual_clock.h"
#include "support/standin_agent.h"
#include "support/temp_home.h"

namespace tw::test {

// A menu as lines: "id: label", "id: label (disabled)", "id: [x] label", "id: [ ] label", "---".
std::vector<std::string> menu_lines(const shell::Menu& menu);

struct KeptAlive;

// True once no command line of the stand-in agent started by this process has run for `quiet`,
// checked until `deadline` passes (its daemon detaches; other programs a test starts may stay).
bool children_settle(std::chrono::milliseconds quiet, std::chrono::seconds deadline);

class TrayHarness {
 public:
  TrayHarness();
  // Waits for the agent's command lines the handlers started: one still running when the HOME
  // and the agent's entry are restored would run against the user's own.
  ~TrayHarness();
  TrayHarness(const TrayHarness&) = delete;
  TrayHarness& operator=(const TrayHarness&) = delete;

  const TempHome& home() const { return home_; }
  StandinAgent& agent() { return agent_; }

  // The icon "main" as the shell holds it now.
  shell::TrayIcon icon() const;
  std::vector<std::string> menu() const { return menu_lines(icon().menu); }
  // Attribute changes the shell has seen on the icon since it was created.
  std::size_t tray_changes() const;

  // True once a wake-up has been sent since the last call (draining it).
  bool woken();

  // Pumps the fake main thread until `condition` holds.
  bool pump_until(const std::function<bool()>& condition);

  std::uint8_t alerts() const;
  TrayStatus current() const;

 private:
  explicit TrayHarness(KeptAlive& kept);

  TempHome home_;
  StandinAgent agent_;
  ScopedEnv cli_entry_;

 public:
  // Handlers start detached threads that may still be finishing when a test ends, so the shell,
  // the clock and the application outlive the harness.
  FakeShell& shell;
  ManualClock& clock;
  App& app;
  std::shared_ptr<PollWakeChannel> wake = std::make_shared<PollWakeChannel>();
};

}  // namespace tw::test
