// Nothing on the main thread waits on the agent or the disk: with every reply of the stand-in 3 s
// late, and each read, fsync and rename of the tray's files 2 s late (a preloaded library), each
// page command and each menu action hands the main thread back at once; so do the link commands
// when handing a link to the browser takes as long.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "commands/dispatch.h"
#include "links/key_pages.h"
#include "support/preloaded_run.h"
#include "support/tray_harness.h"
#include "tray/tray_icon.h"

namespace tw::test {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

constexpr int kAgentDelayMs = 3000;
// Waiting on one late reply holds the main thread for 3 s at least, and on one slow file 2 s,
// while what a handler does itself takes a few milliseconds (15 at most on an idle machine). The
// bound is not the 100 ms a person would notice: a machine whose load passes 30 while the whole
// suite runs, under the sanitizers too, may hold a thread that long. Half the shorter delay
// still fails any wait on the agent or the disk, with room for such a machine.
constexpr milliseconds kMainThreadBound{1000};

using SlowDiskUnder = void(const char* path);

// How long the main thread is held by what `act` hands it.
milliseconds main_thread_time(FakeShell& shell, const std::function<void()>& act) {
  act();
  const auto start = std::chrono::steady_clock::now();
  shell.pump();
  return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
}

TEST(MainThread, NoCommandOrMenuActionWaitsOnTheAgentOrTheDisk) {
  auto* slow_disk_under = preloaded_function<SlowDiskUnder>("tarnwick_slow_disk_under");
  if (slow_disk_under == nullptr) return run_again_preloaded(TARNWICK_SLOW_DISK);
  TrayHarness tray;
  // The tray's files, there to be read: its settings, and the agent's log it shows.
  write_text(tray.home().app_data_dir() / "tray.json", R"({"autostartInitialized":true})");
  write_text(tray.home().agent_dir() / "daemon.log", "started\n");
  for (const auto& slow : {tray.home().app_data_dir(), tray.home().agent_dir() / "daemon.log"}) {
    slow_disk_under(std::filesystem::weakly_canonical(slow).c_str());
  }
  ScopedEnv node("TARNWICK_NODE", StandinAgent::node().string());
  shell::AppHooks hooks;
  hooks.on_command = [&tray](shell::CommandCall& call) { return dispatch_command(tray.app, call); };
  tray.shell.set_hooks(std::move(hooks));
  shell::WindowSpec main;
  main.label = "main";
  main.url = "index.html";
  ASSERT_TRUE(tray.shell.create_window(main));
  ASSERT_TRUE(tray.agent().start());
  tray.agent().set_scenario({{"commands", {{"*", {{"delayMs", kAgentDelayMs}}}}},
                             {"paths", {{"*", {{"delayMs", kAgentDelayMs}}}}}});

  // Every command of the table, with the table's own sample arguments. Those set the app mode to
  // "full", so the menu's editor item and the icon's click below take the editor flow, which asks
  // the agent for its offer.
  std::vector<std::shared_ptr<RecordingReply>> replies;
  std::shared_ptr<RecordingReply> cli_reply;
  const auto cli_called = std::chrono::steady_clock::now();
  for (const auto& row : command_table()) {
    const std::string command(row.name);
    const json call_args = json::parse(row.sample_args);
    if (command == "app_mode_set") {
      ASSERT_EQ(call_args["mode"], "full");
    }
    const milliseconds held = main_thread_time(
        tray.shell, [&] { replies.push_back(tray.shell.invoke(command, call_args)); });
    EXPECT_LT(held, kMainThreadBound) << "command " << command;
    if (command == "cli") cli_reply = replies.back();
  }

  struct Action {
    const char* name;
    std::function<void()> act;
  };
  auto item = [&tray](const char* id) {
    return Action{id, [&tray, id] { tray.shell.click_menu(kTrayIconId, id); }};
  };
  shell::TrayIconEvent click;
  click.kind = shell::TrayIconEvent::Kind::Click;
  click.button = shell::MouseButton::Left;
  click.state = shell::ButtonState::Up;
  const std::vector<Action> actions = {
      item("open"),    item("signin"), item("update"),  item("editor"),
      item("start"),   item("phone"),  item("stop"),    item("restart"),
      item("alerts"),  item("autostart"),
      {"icon click", [&tray, click] { tray.shell.send_icon_event(kTrayIconId, click); }},
      item("quit"),  // last: it ends the program once the agent has stopped
  };
  for (const auto& action : actions) {
    const milliseconds held = main_thread_time(tray.shell, action.act);
    EXPECT_LT(held, kMainThreadBound) << "menu action " << action.name;
  }

  // The agent really was slow: the command line's answer came after the delay.
  ASSERT_TRUE(cli_reply);
  ASSERT_TRUE(tray.pump_until([&] { return cli_reply->answered(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - cli_called, milliseconds(kAgentDelayMs));

  // What the handlers started goes on after them: the test ends once the replies, the streamed
  // run and quit have ended and no command line of the agent's runs any more. On the slow disk the
  // settings' reads and writes, one after another, take half a minute.
  tray.agent().set_scenario(json::object());
  auto events_of_main = [&tray] {
    auto window = tray.shell.window("main");
    return window ? window->events : decltype(window->events){};
  };
  EXPECT_TRUE(tray.shell.pump_until(
      [&] {
        for (const auto& reply : replies)
          if (!reply->answered()) return false;
        for (const auto& [event, payload] : events_of_main())
          if (event == "cli-exit") return !tray.shell.exit_codes().empty();
        return false;
      },
      std::chrono::seconds(90)));
  EXPECT_TRUE(children_settle(milliseconds(2000), std::chrono::seconds(60)));
}

// The desktop may take its time to hand a link to the browser (a portal, a browser started on
// demand): the link commands wait for it off the main thread, and still answer with its outcome.
TEST(MainThread, ASlowLinkLaunchHoldsNoMainThread) {
  TrayHarness tray;
  shell::AppHooks hooks;
  hooks.on_command = [&tray](shell::CommandCall& call) { return dispatch_command(tray.app, call); };
  tray.shell.set_hooks(std::move(hooks));
  tray.shell.set_on_open_url([] { std::this_thread::sleep_for(milliseconds(kAgentDelayMs)); });

  const std::vector<std::pair<std::string, json>> calls = {
      {"open_url", {{"url", std::string(kKeyPageUrls.front())}}},
      {"open_web_editor", json::object()},
  };
  for (const auto& [command, call_args] : calls) {
    SCOPED_TRACE(command);
    tray.shell.set_failure(FakeOp::OpenUrl, std::nullopt);
    const auto called = std::chrono::steady_clock::now();
    std::shared_ptr<RecordingReply> opened;
    EXPECT_LT(main_thread_time(tray.shell, [&] { opened = tray.shell.invoke(command, call_args); }),
              kMainThreadBound);
    ASSERT_TRUE(tray.pump_until([&] { return opened->answered(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - called, milliseconds(kAgentDelayMs));
    EXPECT_EQ(opened->value(), json(nullptr));

    tray.shell.set_failure(FakeOp::OpenUrl, "no browser answered");
    std::shared_ptr<RecordingReply> failed;
    EXPECT_LT(main_thread_time(tray.shell, [&] { failed = tray.shell.invoke(command, call_args); }),
              kMainThreadBound);
    ASSERT_TRUE(tray.pump_until([&] { return failed->answered(); }));
    EXPECT_EQ(failed->error(), "no browser answered");
  }
}

}  // namespace
}  // namespace tw::test
