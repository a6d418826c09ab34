// The agent command line end to end: tiny shell scripts stand in for the agent where they show a
// fault most plainly (with /bin/sh as its "Node"), the stand-in agent where the agent's side counts.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/agent_cli.h"
#include "common/files.h"
#include "installer/runtime_installer.h"
#include "support/standin_agent.h"
#include "support/temp_home.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using test::ScopedEnv;

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing script starts the installer; keep it backing off so nothing is downloaded here.
    std::lock_guard<std::mutex> guard(RUNTIME_SETUP.lock);
    RUNTIME_SETUP.last_failure = std::chrono::steady_clock::now() + std::chrono::hours(1);
  }

  // The "agent": a shell script run by /bin/sh with the allowed arguments after it.
  void agent(const std::string& body) { test::write_text(script_, body); }

  Result<CliOutput> run(const std::vector<std::string>& args) { return run_cli(args); }

  test::TempHome home_;
  fs::path script_ = home_.home() / "agent.sh";
  fs::path marker_ = home_.home() / "ran";
  ScopedEnv node_{"TARNWICK_NODE", "/bin/sh"};
  ScopedEnv entry_{"TARNWICK_CLI_ENTRY", script_.string()};
  ScopedEnv proxy_{"https_proxy", "http://127.0.0.1:9"};
};

TEST_F(CliTest, RefusedListsRunNothing) {
  agent("touch '" + marker_.string() + "'\n");
  const std::vector<std::vector<std::string>> refused = {
      {}, {"daemon", "restart"}, {"status", "--json", "--verbose", "x"}, {"ide", "--import", "-x"}};
  for (const auto& args : refused) {
    auto result = run(args);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), kCliRefused);
  }
  EXPECT_FALSE(fs::exists(marker_));
}

TEST_F(CliTest, ChildGetsTheNullDeviceNoColourAndNothingOfOurs) {
  ScopedEnv colour("FORCE_COLOR", "1");
  ::signal(SIGPIPE, SIG_IGN);  // as the tray does; the child must get the default back
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaked, 3);
  agent("printf 'args=%s\\n' \"$*\"\n"
        "printf 'colour=%s\\n' \"$FORCE_COLOR\"\n"
        "[ -e /proc/$$/fd/" + std::to_string(leaked) + " ] && echo leaked\n"
        "printf 'stdin=%s\\n' \"$(readlink /proc/$$/fd/0)\"\n"
        "grep '^SigIgn' /proc/$$/status\n");

  auto result = run({"doctor", "--json"});
  ::close(leaked);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->code, 0) << result->stderr_text;
  const std::string& out = result->stdout_text;
  EXPECT_THAT(out, HasSubstr("args=doctor --json\n"));
  EXPECT_THAT(out, HasSubstr("colour=0\n"));
  EXPECT_THAT(out, HasSubstr("stdin=/dev/null\n"));
  EXPECT_THAT(out, Not(HasSubstr("leaked")));
  auto mask_at = out.find("SigIgn:");
  ASSERT_NE(mask_at, std::string::npos);
  unsigned long long ignored = std::strtoull(out.c_str() + mask_at + 7, nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << "SIGPIPE still ignored in the child";
}

TEST_F(CliTest, ReportsExitCodeAndOutputUntrimmed) {
  agent("printf '  out \\n'; printf ' err\\n\\n' >&2; exit 7\n");
  auto result = run({"status", "--json"});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->code, 7);
  EXPECT_EQ(result->stdout_text, "  out \n");
  EXPECT_EQ(result->stderr_text, " err\n\n");
}

TEST_F(CliTest, InvalidUtf8BecomesReplacementCharacters) {
  agent("printf 'a\\377b\\342\\202'; printf '\\300x' >&2\n");
  auto result = run({"status", "--json"});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->stdout_text, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(result->stderr_text, "\xEF\xBF\xBDx");
}

TEST_F(CliTest, DrainsAMegabyteOnBothStreams) {
  // Standard error fills first: reading only standard output would deadlock.
  agent("head -c 1048576 /dev/zero | tr '\\0' e >&2\n"
        "head -c 1048576 /dev/zero | tr '\\0' o\n"
        "head -c 1048576 /dev/zero | tr '\\0' e >&2\n");
  auto result = run({"doctor", "--json"});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->code, 0);
  EXPECT_EQ(result->stdout_text, std::string(1048576, 'o'));
  EXPECT_EQ(result->stderr_text, std::string(2 * 1048576, 'e'));
}

TEST_F(CliTest, DeathBySignalIsCodeMinusOneWithTheOutputSoFar) {
  agent("printf partial; printf oops >&2; kill -KILL $$\n");
  auto result = run({"alerts", "on"});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->code, -1);
  EXPECT_EQ(result->stdout_text, "partial");
  EXPECT_EQ(result->stderr_text, "oops");
}

TEST_F(CliTest, ArgumentWithANulByteFailsInsteadOfBeingCutShort) {
  agent("touch '" + marker_.string() + "'\n");
  auto result = run({"ai", "set", std::string("{}\0--yes", 8)});
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), HasSubstr("NUL"));
  EXPECT_FALSE(fs::exists(marker_));
}

TEST_F(CliTest, StartFailuresGiveTheSystemsReason) {
  agent("exit 0\n");
  test::write_text(home_.home() / "not-executable", "#!/bin/sh\n", 0644);
  struct Case {
    std::string node;
    const char* reason;
  };
  const Case cases[] = {
      {"", "No such file or directory"},
      {(home_.home() / "missing-node").string(), "No such file or directory"},
      {(home_.home() / "not-executable").string(), "Permission denied"},
      {home_.home().string(), "Permission denied"},
  };
  for (const auto& c : cases) {
    ScopedEnv node("TARNWICK_NODE", c.node);
    auto result = run({"status", "--json"});
    ASSERT_FALSE(result.ok()) << c.node;
    EXPECT_EQ(result.error(), c.reason) << c.node;
  }
}

TEST_F(CliTest, MissingScriptIsCliMissing) {
  ScopedEnv entry("TARNWICK_CLI_ENTRY", (home_.home() / "nowhere.mjs").string());
  EXPECT_EQ(run({"status", "--json"}).error(), "cli-missing");
  ScopedEnv empty("TARNWICK_CLI_ENTRY", "");
  EXPECT_EQ(run({"status", "--json"}).error(), "cli-missing");
}

TEST_F(CliTest, NoNodeAnywhereIsNodeMissing) {
  for (const char* fixed : {"/opt/homebrew/bin/node", "/usr/local/bin/node"}) {
    if (files::is_regular_file(fixed)) GTEST_SKIP() << fixed << " exists on this machine";
  }
  agent("exit 0\n");
  fs::create_directories(home_.home() / "empty-bin");
  ScopedEnv node("TARNWICK_NODE", std::nullopt);
  ScopedEnv path("PATH", (home_.home() / "empty-bin").string());
  EXPECT_EQ(run({"status", "--json"}).error(), "node-missing");
}

TEST_F(CliTest, TypeScriptScriptsGetTheStripTypesFlag) {
  struct Case {
    const char* file;
    bool flag;
  };
  const Case cases[] = {
      {"agent.ts", true},   {"agent.mjs", false}, {"agent.TS", false},
      {"agent.ts.bak", false}, {"agentts", false}, {"agent.d.ts", true},
  };
  for (const auto& c : cases) {
    fs::path script = home_.home() / c.file;
    test::write_text(script, "");
    ScopedEnv entry("TARNWICK_CLI_ENTRY", script.string());
    auto command = build_cli_command({"status", "--json"});
    ASSERT_TRUE(command.ok()) << command.error();
    std::vector<std::string> expected = {script.string(), "status", "--json"};
    if (c.flag) expected.insert(expected.begin(), "--experimental-strip-types");
    EXPECT_EQ(command->arguments, expected) << c.file;
    EXPECT_EQ(command->program, fs::path("/bin/sh"));
  }
}

TEST_F(CliTest, EnvironmentHasExactlyOneForceColour) {
  ScopedEnv colour("FORCE_COLOR", "3");
  agent("");
  auto command = build_cli_command({"status", "--json"});
  ASSERT_TRUE(command.ok()) << command.error();
  int seen = 0;
  for (const auto& entry : command->environment) {
    if (entry.rfind("FORCE_COLOR=", 0) == 0) {
      ++seen;
      EXPECT_EQ(entry, "FORCE_COLOR=0");
    }
  }
  EXPECT_EQ(seen, 1);
}

TEST_F(CliTest, RunsTheStandinAgent) {
  test::StandinAgent standin(home_.home());
  ASSERT_FALSE(test::StandinAgent::node().empty());
  ScopedEnv node("TARNWICK_NODE", test::StandinAgent::node().string());
  ScopedEnv entry("TARNWICK_CLI_ENTRY", test::StandinAgent::script().string());
  ScopedEnv colour("FORCE_COLOR", "1");

  auto result = run({"status", "--json"});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->code, 0) << result->stderr_text;
  auto status = nlohmann::json::parse(result->stdout_text, nullptr, false);
  ASSERT_TRUE(status.is_object()) << result->stdout_text;
  EXPECT_TRUE(status.contains("loggedIn"));

  auto commands = standin.commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0]["argv"], nlohmann::json({"status", "--json"}));
  EXPECT_EQ(commands[0]["forceColor"], "0");
}

}  // namespace
}  // namespace tw
