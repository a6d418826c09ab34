#pragma once
// The page's command handler on the recording fake shell, in a temporary HOME, with the stand-in
// agent as the agent's command line and daemon. The window "main" is open, so events are recorded.

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "commands/dispatch.h"
#include "state/managed_state.h"
#include "support/fake_shell.h"
#include "support/forever.h"
#include "support/manual_clock.h"
#include "support/standin_agent.h"
#include "support/temp_home.h"

namespace tw::test {

class CommandHarness {
 public:
  CommandHarness()
      : agent_(home_.home()),
        entry_("TARNWICK_CLI_ENTRY", StandinAgent::script().string()),
        node_("TARNWICK_NODE", StandinAgent::node().string()),
        shell(make_forever<FakeShell>()),
        app(make_forever<App>(shell, make_forever<ManualClock>(),
                              std::vector<std::string>{"tarnwick-tray"})) {
    // Pool and pump threads may outlive a test.
    home_.keep();
    app.manage(std::make_shared<PollWake>(PollWake{wake}));
    shell::AppHooks hooks;
    hooks.on_command = [this](shell::CommandCall& call) { return dispatch_command(app, call); };
    shell.set_hooks(std::move(hooks));
    shell::WindowSpec main;
    main.label = "main";
    main.url = "index.html";
    (void)shell.create_window(main);
  }

  const TempHome& home() const { return home_; }
  StandinAgent& agent() { return agent_; }

  // Invokes a command from window "main" and waits for its reply.
  std::shared_ptr<RecordingReply> call(const std::string& name, nlohmann::json args = {}) {
    if (args.is_null()) args = nlohmann::json::object();
    auto reply = shell.invoke(name, std::move(args));
    shell.pump_until([&] { return reply->answered(); });
    return reply;
  }

  // The events the window received, in order.
  std::vector<std::pair<std::string, nlohmann::json>> events() const {
    auto window = shell.window("main");
    return window ? window->events : decltype(window->events){};
  }

  // True once a poll wake-up has been sent since the last call (draining it).
  bool woken() { return wake->wait_for(std::chrono::milliseconds(0)); }

 private:
  TempHome home_;
  StandinAgent agent_;
  ScopedEnv entry_;
  ScopedEnv node_;

 public:
  FakeShell& shell;
  App& app;
  std::shared_ptr<PollWakeChannel> wake = std::make_shared<PollWakeChannel>();
};

}  // namespace tw::test
