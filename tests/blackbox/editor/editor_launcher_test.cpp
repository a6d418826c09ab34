// The desktop editor launcher against the stand-in agent: the offer, the waits while the agent
// gets the editor ready, the containment check, the started program's arguments, environment and
// streams, and what a failure leaves for the page.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "actions/primary_action.h"
#include "blackbox/commands/command_harness.h"
#include "editor/editor_launcher.h"
#include "support/tray_harness.h"
#include "windows/manager_window.h"

namespace tw::test {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
namespace fs = std::filesystem;

// Records what it was started with into "<its folder>/ran", written whole once done.
constexpr const char* kEditorScript = R"sh(#!/bin/sh
streams="$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2)"
out="$(dirname "$0")/ran"
{
  echo "pid=$$"
  echo "id=${TARNWICK_INSTANCE_ID-unset}"
  echo "streams=$streams"
  for arg in "$@"; do echo "arg=$arg"; done
} > "$out.tmp"
mv "$out.tmp" "$out"
)sh";

class EditorLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    write_text(agent_dir() / "agent.json", R"({"deviceId":"standin-device"})");
    write_text(editor(), kEditorScript, 0755);
  }

  fs::path agent_dir() const { return tray.home().agent_dir(); }
  fs::path desktop() const { return agent_dir() / "desktop"; }
  fs::path editor() const { return desktop() / "editor"; }
  fs::path ran_file() const { return desktop() / "ran"; }

  void start_agent() { ASSERT_TRUE(tray.agent().start()); }
  void offer(const json& entry) { tray.agent().set_path("POST /api/desktop-editor", entry); }

  // launch_desktop_editor with its 2-second waits moving the manual clock instead of time.
  void launch() {
    launch_desktop_editor(tray.app, [this](milliseconds pause) {
      pauses.push_back(pause);
      tray.clock.advance(pause);
    });
  }

  std::size_t offer_requests() {
    std::size_t count = 0;
    for (const auto& entry : tray.agent().requests())
      count += entry.value("path", "") == "/api/desktop-editor" ? 1 : 0;
    return count;
  }

  // The lines the started editor wrote, keyed by what precedes "=" (args in order under "arg").
  std::multimap<std::string, std::string> editor_report() {
    EXPECT_TRUE(wait_until([&] { return fs::exists(ran_file()); })) << "the editor did not run";
    std::multimap<std::string, std::string> report;
    std::string text = read_text(ran_file()).value_or("");
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      std::string line = text.substr(start, end - start);
      auto eq = line.find('=');
      report.emplace(line.substr(0, eq), line.substr(eq + 1));
      start = end == std::string::npos ? text.size() : end + 1;
    }
    return report;
  }

  std::vector<std::string> args_of(const std::multimap<std::string, std::string>& report) {
    std::vector<std::string> args;
    auto [from, to] = report.equal_range("arg");
    for (auto it = from; it != to; ++it) args.push_back(it->second);
    return args;
  }

  // The manager window's URL once it opened.
  std::string manager_url() {
    if (!shell().wait_for([&] { return shell().window_open(kManagerWindowLabel); })) return "";
    return shell().window(kManagerWindowLabel)->window_spec.url;
  }

  FakeShell& shell() { return tray.shell; }

  TrayHarness tray;
  std::vector<milliseconds> pauses;
};

TEST_F(EditorLauncher, NotSignedInGoesToSignInWithoutAskingAndKeepsTheLastFailure) {
  launch();  // agent down: a failure is stored
  ASSERT_EQ(manager_url(), "index.html#overview");
  auto stored = editor_error();
  ASSERT_TRUE(stored);
  shell().close_window(kManagerWindowLabel);
  ASSERT_TRUE(shell().pump_until([&] { return !shell().window_open(kManagerWindowLabel); }));

  write_text(agent_dir() / "agent.json", R"({"deviceId":""})");
  start_agent();
  launch();
  EXPECT_EQ(offer_requests(), 0u);
  EXPECT_EQ(manager_url(), "index.html#signin");
  EXPECT_EQ(editor_error(), stored);
}

TEST_F(EditorLauncher, AgentDownIsStoredAndTheManagerOpensAtOverview) {
  launch();
  EXPECT_EQ(editor_error(), "Tarnwick isn't running on this computer. Start it, then try again.");
  EXPECT_EQ(manager_url(), "index.html#overview");
}

TEST_F(EditorLauncher, WaitsTwoSecondsBetweenTriesWhileStartingThenStartsTheProgram) {
  start_agent();
  offer({{"startingTimes", 10}});
  launch();
  EXPECT_EQ(offer_requests(), 11u);
  EXPECT_EQ(pauses, std::vector<milliseconds>(10, milliseconds(2000)));
  auto report = editor_report();
  EXPECT_EQ(report.find("id")->second, "standin-instance");
  EXPECT_EQ(report.find("streams")->second, "/dev/null /dev/null /dev/null");
  EXPECT_EQ(editor_error(), std::nullopt);
  EXPECT_EQ(shell().windows_created(kManagerWindowLabel), 0);
}

TEST_F(EditorLauncher, AlwaysStartingGivesUpAfterSixHundredSeconds) {
  start_agent();
  offer({{"body", {{"starting", true}}}});
  launch();
  EXPECT_EQ(offer_requests(), 300u);
  EXPECT_EQ(editor_error(), "The desktop editor took too long to get ready.");
  EXPECT_EQ(manager_url(), "index.html#overview");
}

TEST_F(EditorLauncher, AnAgentTooBusyToAnswerIsAskedAgain) {
  start_agent();
  offer({{"delayMs", 6000}});
  std::thread answer_later([&] {
    wait_until([&] { return offer_requests() == 1; });
    offer(json::object());
  });
  launch();  // the first request times out after 5 s
  answer_later.join();
  EXPECT_EQ(offer_requests(), 2u);
  EXPECT_EQ(pauses, std::vector<milliseconds>{milliseconds(2000)});
  editor_report();
  EXPECT_EQ(editor_error(), std::nullopt);
}

TEST_F(EditorLauncher, RefusedOffersAndFailedStarts) {
  write_text(agent_dir() / "bin" / "node", kEditorScript, 0755);
  write_text(desktop() / "plain", "not a program", 0644);
  fs::create_symlink(agent_dir() / "bin" / "node", desktop() / "outside-link");
  fs::create_symlink("editor", desktop() / "inside-link");
  write_text(tray.home().home() / "desktop-evil" / "editor", kEditorScript, 0755);
  start_agent();
  const std::string unexpected_program = "the agent offered an unexpected program";
  struct Case {
    json entry;
    std::string stored;
  };
  std::vector<Case> cases = {
      {{{"body", {{"command", (desktop() / ".." / "bin" / "node").string()}}}}, unexpected_program},
      {{{"body", {{"command", (desktop() / "outside-link").string()}}}}, unexpected_program},
      {{{"body", {{"command", (desktop() / "missing").string()}}}}, unexpected_program},
      // A sibling whose name merely begins with the folder's name is outside it.
      {{{"body", {{"command", (tray.home().home() / "desktop-evil" / "editor").string()}}}},
       unexpected_program},
      {{{"body", {{"command", (desktop() / "plain").string()}}}},
       "couldn't start the desktop editor: Permission denied"},
      {{{"body", {{"command", 7}}}}, "unexpected answer from the agent"},
      {{{"body", json::array({"command"})}}, "unexpected answer from the agent"},
      {{{"status", 500}, {"body", {{"error", "editor download failed"}}}}, "editor download failed"},
      {{{"status", 502}, {"bodyText", "bad gateway"}}, "HTTP 502: bad gateway"},
  };
  for (const auto& c : cases) {
    offer(c.entry);
    launch();
    EXPECT_EQ(editor_error(), c.stored) << c.entry.dump();
  }
  EXPECT_FALSE(fs::exists(desktop() / "ran")) << "nothing outside the folder ran";
  EXPECT_FALSE(fs::exists(agent_dir() / "bin" / "ran"));

  // A link that stays inside the folder is fine, and a later launch clears the stored failure.
  offer({{"body", {{"command", (desktop() / "inside-link").string()}}}});
  launch();
  EXPECT_EQ(editor_error(), std::nullopt);
  editor_report();
}

TEST_F(EditorLauncher, StringArgumentsInOrderAndOnlyAWellFormedInstanceId) {
  ScopedEnv inherited("TARNWICK_INSTANCE_ID", "inherited-from-the-tray");
  start_agent();
  struct Case {
    json id;
    std::string seen;
  };
  std::vector<Case> cases = {
      {"ab-12-XY", "ab-12-XY"},
      {std::string(64, 'a'), std::string(64, 'a')},
      {"a_b", "unset"},
      {"", "unset"},
      {std::string(65, 'a'), "unset"},
      {12, "unset"},
      {nullptr, "unset"},
  };
  for (const auto& c : cases) {
    fs::remove(ran_file());
    json env = json::object();
    if (!c.id.is_null()) env["TARNWICK_INSTANCE_ID"] = c.id;
    offer({{"body", {{"command", editor().string()}, {"args", {"one two", 3, "three"}}, {"env", env}}}});
    launch();
    auto report = editor_report();
    EXPECT_EQ(report.find("id")->second, c.seen) << c.id.dump();
    EXPECT_EQ(args_of(report), (std::vector<std::string>{"one two", "three"}));
  }
  // args that are not an array: no arguments.
  fs::remove(ran_file());
  offer({{"body", {{"command", editor().string()}, {"args", "one"}}}});
  launch();
  EXPECT_TRUE(args_of(editor_report()).empty());
}

TEST_F(EditorLauncher, TheEndedEditorIsReaped) {
  start_agent();
  launch();
  pid_t pid = std::stoi(editor_report().find("pid")->second);
  // A zombie keeps its /proc entry until its parent, this process, waits for it.
  EXPECT_TRUE(wait_until([&] { return !fs::exists("/proc/" + std::to_string(pid)); }));
}

TEST_F(EditorLauncher, OpenEditorReturnsBeforeTheLaunchIsDone) {
  start_agent();
  offer({{"delayMs", 1000}});
  open_editor(tray.app);
  EXPECT_FALSE(fs::exists(ran_file())) << "the agent has not even answered yet";
  editor_report();
}

class EditorFlow : public EditorLauncher {};

TEST_F(EditorFlow, SignedOutGoesToSignIn) {
  fs::remove(agent_dir() / "agent.json");
  open_editor_flow(tray.app);
  EXPECT_EQ(manager_url(), "index.html#signin");
  EXPECT_FALSE(tray.woken());
}

TEST_F(EditorFlow, StoppedAgentIsStartedFirstThenTheEditor) {
  open_editor_flow(tray.app);
  EXPECT_TRUE(tray.woken());
  editor_report();
  EXPECT_EQ(shell().windows_created(kManagerWindowLabel), 0);
}

TEST_F(EditorFlow, StartThatFailsWakesThePollAndOpensOverviewWithNothingStored) {
  tray.agent().set_command("daemon start", {{"stderr", "port busy\n"}, {"exit", 1}});
  open_editor_flow(tray.app);
  EXPECT_TRUE(tray.woken());
  EXPECT_EQ(manager_url(), "index.html#overview");
  EXPECT_EQ(editor_error(), std::nullopt);
  EXPECT_EQ(offer_requests(), 0u);
}

TEST_F(EditorFlow, RunningAgentLaunchesStraightAway) {
  start_agent();
  open_editor_flow(tray.app);
  EXPECT_FALSE(tray.woken());
  editor_report();
  EXPECT_EQ(tray.agent().commands().size(), 1u) << "only the test's own daemon start";
}

TEST_F(EditorFlow, FullModesPrimaryWindowIsTheEditor) {
  start_agent();
  write_text(tray.home().app_data_dir() / "tray.json", R"({"appMode":"full"})");
  open_primary_window(tray.app);
  editor_report();
  EXPECT_EQ(shell().windows_created(kManagerWindowLabel), 0);
}

// The page's view: open_editor answers at once, and the failure shows through editor_error.
TEST(EditorCommands, PageSeesTheFailureOfTheLaunchItStarted) {
  CommandHarness h;
  write_text(h.home().agent_dir() / "agent.json", R"({"deviceId":"standin-device"})");
  EXPECT_EQ(h.call("editor_error")->value(), json(nullptr));
  EXPECT_EQ(h.call("open_editor")->value(), json(nullptr));
  const json down = "Tarnwick isn't running on this computer. Start it, then try again.";
  EXPECT_TRUE(wait_until([&] { return h.call("editor_error")->value() == down; }));
  EXPECT_TRUE(h.shell.wait_for([&] {
    auto scripts = h.shell.window(kManagerWindowLabel)->scripts;
    return !scripts.empty() && scripts.back() == R"(location.hash = "overview")";
  }));
}

}  // namespace
}  // namespace tw::test
