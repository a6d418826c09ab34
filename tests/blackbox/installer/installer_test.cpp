// The runtime installer run offline: stand-in curl, uname and ldd first on PATH serve fixture
// files (a release index, a tarball holding a stand-in node, its digests, the agent script) and
// log every call, so each test can see exactly what the setup script did.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/agent_cli.h"
#include "installer/runtime_installer.h"
#include "proc/child_process.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using test::ScopedEnv;

constexpr const char* kSetupFailed =
    "Couldn't set up Tarnwick on this computer (check your internet connection). ";

fs::path fixtures() { return fs::path(TARNWICK_SOURCE_DIR) / "tests/blackbox/installer/fixtures"; }

// A stand-in Node that logs how it was run; `setup` exits with $FIXTURE_SETUP_EXIT.
std::string node_script(const std::string& build) {
  return "#!/bin/sh\n"
         "printf 'node build=" + build + " args=%s api=%s major=%s color=%s\\n' \"$*\" "
         "\"${TARNWICK_API_URL-}\" \"${NODE_MAJOR-}\" \"${FORCE_COLOR-}\" >> \"$FIXTURE_LOG\"\n"
         "if [ \"$2\" = setup ] && [ -n \"${FIXTURE_SETUP_NOISE-}\" ]; then\n"
         "  head -c \"$FIXTURE_SETUP_NOISE\" /dev/zero | tr '\\0' x >&2; echo ' the reason' >&2\n"
         "fi\n"
         "if [ \"$2\" = setup ] && [ -n \"${FIXTURE_SETUP_LINGER-}\" ]; then\n"
         "  (sleep \"$FIXTURE_SETUP_LINGER\"; : > \"$FIXTURE_LOG.lingered\") &\n"
         "fi\n"
         "if [ \"$2\" = setup ]; then exit \"${FIXTURE_SETUP_EXIT:-0}\"; fi\n";
}

std::string run_tool(const std::vector<std::string>& argv) {
  proc::SpawnSpec launch;
  launch.program = argv[0];
  launch.arguments.assign(argv.begin() + 1, argv.end());
  auto finished = proc::run_to_end(launch);
  EXPECT_TRUE(finished.ok()) << finished.error();
  if (!finished) return "";
  EXPECT_EQ(finished->status.code_or_minus_one(), 0) << finished->stderr_bytes;
  return finished->stdout_bytes;
}

void set_age(const fs::path& path, std::chrono::seconds age) {
  auto when = std::chrono::system_clock::now() - age;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ns / 1000000000);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ns % 1000000000);
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::chrono::seconds age_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::chrono::seconds::max();
  auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  return std::chrono::seconds(now - info.st_mtim.tv_sec);
}

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> guard(RUNTIME_SETUP.lock);
    RUNTIME_SETUP.last_failure.reset();
  }

  fs::path agent() const { return home_.agent_dir(); }
  fs::path serve() const { return home_.home() / "serve"; }

  // Publishes Node `version` for linux-x64 and the agent script; `digest_ok` false publishes a
  // digest that does not match the archive.
  void publish(const std::string& version, bool digest_ok = true) {
    std::string dir = "node-" + version + "-linux-x64";
    fs::path stage = home_.home() / "stage";
    test::write_text(stage / dir / "bin" / "node", node_script(version), 0755);
    test::write_text(stage / dir / "README.md", "not extracted\n");
    fs::create_directories(serve());
    std::string archive = dir + ".tar.gz";
    run_tool({"tar", "-czf", (serve() / archive).string(), "-C", stage.string(), dir});
    std::string digest = run_tool({"sha256sum", (serve() / archive).string()}).substr(0, 64);
    if (!digest_ok) digest.replace(0, 8, digest[0] == '0' ? "11111111" : "00000000");
    test::write_text(serve() / "SHASUMS256.txt",
                     std::string(64, 'a') + "  node-" + version + "-darwin-arm64.tar.gz\n" +
                         digest + "  " + archive + "\n" + std::string(64, 'b') + "  " + dir +
                         ".tar.xz\n");
    // Newest first; entries that are not a plain version of the major line are passed over.
    test::write_text(serve() / "index.json",
                     "[{\"version\":\"v25.1.0\",\"lts\":false},"
                     "{\"version\":\"v24.9.0-rc.1\",\"lts\":false},"
                     "{\"version\":\"v24.9.9/../../evil\",\"lts\":false},"
                     "{\"version\":\"" + version + "\",\"lts\":\"Krypton\"},"
                     "{\"version\":\"v24.0.0\",\"lts\":false}]");
    test::write_text(serve() / "tarnwick.mjs", "// agent script\n");
  }

  // An installed runtime of `version` whose stamp is `age` old, with the agent script.
  void install(const std::string& version, std::chrono::seconds age) {
    test::write_text(agent() / "runtime" / "node", node_script(version + "-installed"), 0755);
    test::write_text(agent() / "runtime" / "node.version", version + "\n");
    set_age(agent() / "runtime" / "node.version", age);
    test::write_text(agent() / "bin" / "tarnwick.mjs", "// installed agent script\n");
  }

  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> calls_of(const std::string& tool) const {
    std::vector<std::string> out;
    for (const auto& line : calls()) {
      if (line.rfind(tool + " ", 0) == 0) out.push_back(line);
    }
    return out;
  }

  bool leftover_temp_folder() const {
    for (const auto& entry : fs::directory_iterator(agent())) {
      if (entry.path().filename().string().rfind(".setup.", 0) == 0) return true;
    }
    return false;
  }

  test::TempHome home_;
  fs::path log_ = home_.home() / "tools.log";
  ScopedEnv path_{"PATH", fixtures().string() + ":" + std::getenv("PATH")};
  ScopedEnv log_env_{"FIXTURE_LOG", log_.string()};
  ScopedEnv serve_env_{"FIXTURE_SERVE", serve().string()};
  ScopedEnv node_{"TARNWICK_NODE", std::nullopt};
  ScopedEnv entry_{"TARNWICK_CLI_ENTRY", std::nullopt};
  ScopedEnv api_{"TARNWICK_API_URL", std::nullopt};
  ScopedEnv dist_{"TARNWICK_NODE_DIST", std::nullopt};
  // Should a real curl ever run, it finds only a dead proxy on the loopback.
  ScopedEnv proxy_{"https_proxy", "http://127.0.0.1:9"};
  ScopedEnv proxy_upper_{"HTTPS_PROXY", "http://127.0.0.1:9"};
  ScopedEnv all_proxy_{"ALL_PROXY", "http://127.0.0.1:9"};
  ScopedEnv no_proxy_{"NO_PROXY", std::nullopt};
  ScopedEnv no_proxy_lower_{"no_proxy", std::nullopt};
};

TEST_F(InstallerTest, FullInstallPutsNodeAndScriptInPlaceAndRunsSetup) {
  publish("v24.3.0");
  test::write_text(agent() / "runtime" / "tarnwick-daemon", "old daemon link\n");

  Status status = ensure_runtime();
  ASSERT_TRUE(status.ok()) << status.error();

  EXPECT_EQ(test::read_text(agent() / "runtime" / "node"), node_script("v24.3.0"));
  EXPECT_EQ(::access((agent() / "runtime" / "node").c_str(), X_OK), 0);
  EXPECT_EQ(test::read_text(agent() / "runtime" / "node.version"), "v24.3.0\n");
  EXPECT_EQ(test::read_text(agent() / "bin" / "tarnwick.mjs"), "// agent script\n");
  EXPECT_TRUE(fs::equivalent(agent() / "runtime" / "node", agent() / "runtime" / "tarnwick-daemon"));
  EXPECT_FALSE(fs::exists(agent() / "runtime" / "tarnwick-daemon.new"));
  EXPECT_FALSE(leftover_temp_folder());

  auto curl = calls_of("curl");
  ASSERT_EQ(curl.size(), 4u);
  const std::string dist = "https://nodejs.org/dist/";
  EXPECT_THAT(curl[0], HasSubstr(dist + "index.json"));
  EXPECT_THAT(curl[1], HasSubstr(dist + "v24.3.0/node-v24.3.0-linux-x64.tar.gz"));
  EXPECT_THAT(curl[2], HasSubstr(dist + "v24.3.0/SHASUMS256.txt"));
  EXPECT_THAT(curl[3], HasSubstr(std::string(kServiceOrigin) + "/tarnwick.mjs"));
  for (const auto& call : curl) {
    EXPECT_THAT(call, HasSubstr("--proto =https --proto-redir =https"));
    EXPECT_THAT(call, HasSubstr("--speed-limit"));
  }
  auto node = calls_of("node");
  ASSERT_EQ(node.size(), 1u);
  EXPECT_EQ(node[0], "node build=v24.3.0 args=" + (agent() / "bin" / "tarnwick.mjs").string() +
                         " setup api=" + std::string(kServiceOrigin) + " major=24 color=0");
}

TEST_F(InstallerTest, SetupGetsTheInheritedApiUrlWhenOneIsSet) {
  publish("v24.3.0");
  ScopedEnv api("TARNWICK_API_URL", "https://staging.example.test");
  ASSERT_TRUE(ensure_runtime().ok());
  auto node = calls_of("node");
  ASSERT_EQ(node.size(), 1u);
  EXPECT_THAT(node[0], HasSubstr("api=https://staging.example.test "));
}

TEST_F(InstallerTest, WeeklyRefreshWithTheSameVersionOnlyRenewsTheStamp) {
  publish("v24.3.0");
  install("v24.3.0", 8 * 24h);

  ASSERT_TRUE(ensure_runtime().ok());

  auto curl = calls_of("curl");
  ASSERT_EQ(curl.size(), 1u);
  EXPECT_THAT(curl[0], HasSubstr("index.json"));
  EXPECT_EQ(test::read_text(agent() / "runtime" / "node"), node_script("v24.3.0-installed"));
  EXPECT_LT(age_of(agent() / "runtime" / "node.version"), 60s);
  ASSERT_EQ(calls_of("node").size(), 1u);
  EXPECT_THAT(calls_of("node")[0], HasSubstr("build=v24.3.0-installed"));
}

TEST_F(InstallerTest, RefreshToANewVersionReplacesNodeAndTheDaemonLink) {
  publish("v24.3.0");
  install("v24.2.0", 8 * 24h);
  ASSERT_EQ(::link((agent() / "runtime" / "node").c_str(),
                   (agent() / "runtime" / "tarnwick-daemon").c_str()), 0);

  ASSERT_TRUE(ensure_runtime().ok());

  EXPECT_EQ(test::read_text(agent() / "runtime" / "node"), node_script("v24.3.0"));
  EXPECT_EQ(test::read_text(agent() / "runtime" / "tarnwick-daemon"), node_script("v24.3.0"));
  EXPECT_EQ(test::read_text(agent() / "runtime" / "node.version"), "v24.3.0\n");
  EXPECT_EQ(test::read_text(agent() / "bin" / "tarnwick.mjs"), "// installed agent script\n");
  EXPECT_EQ(calls_of("curl").size(), 3u);  // the script was there already
}

TEST_F(InstallerTest, DecidesWithoutRunningWhenReadyAndFresh) {
  struct Case {
    const char* name;
    bool runtime_node;
    std::optional<std::chrono::seconds> stamp_age;  // none: no node.version
    bool runs;
  };
  const Case cases[] = {
      {"six days old", true, 6 * 24h, false},
      {"just under seven days", true, 604800s - 30s, false},
      {"eight days old", true, 8 * 24h, true},
      {"no version stamp", true, std::nullopt, false},
      {"stamp in the future", true, -3600s, false},
      // Node comes from PATH; the runtime folder holds none, so nothing is stale.
      {"old stamp without runtime node", false, 30 * 24h, false},
  };
  publish("v24.3.0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(agent());
    fs::remove(log_);
    test::write_text(agent() / "bin" / "tarnwick.mjs", "// installed agent script\n");
    if (c.runtime_node) test::write_text(agent() / "runtime" / "node", node_script("old"), 0755);
    if (c.stamp_age) {
      test::write_text(agent() / "runtime" / "node.version", "v24.3.0\n");
      set_age(agent() / "runtime" / "node.version", *c.stamp_age);
    }
    Status status = ensure_runtime();
    EXPECT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(!calls().empty(), c.runs);
  }
}

TEST(RuntimeStamp, StaleOnlyPastSevenDays) {
  using std::chrono::nanoseconds;
  const auto now = std::chrono::system_clock::now();
  struct Case {
    std::chrono::system_clock::duration age;
    bool stale;
  };
  const Case cases[] = {
      {6 * 24h, false},
      {604800s, false},
      {604800s + nanoseconds(1), true},
      {30 * 24h, true},
      {-1s, false},  // a stamp in the future
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stamp_is_stale(now - c.age, now), c.stale)
        << std::chrono::duration_cast<nanoseconds>(c.age).count() << " ns";
  }
}

// Without an origin configured at build time, the installer must not fetch code from anyone's
// domain: the reserved .invalid name never resolves.
TEST(ServiceOrigin, UnconfiguredBuildUsesANameThatNeverResolves) {
  if (kServiceOrigin != TARNWICK_UNCONFIGURED_WEB_ORIGIN) {
    GTEST_SKIP() << "origin configured at build time: " << kServiceOrigin;
  }
  EXPECT_EQ(kServiceOrigin, "https://tarnwick.invalid");
}

TEST_F(InstallerTest, FailuresReportTheScriptsMessage) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    bool digest_ok;
    std::string message;  // how the error text ends (the download tool's lines come first)
  };
  const Case cases[] = {
      {"musl", {{"FIXTURE_MUSL", "1"}}, true,
       "this Linux uses musl libc; Tarnwick needs a glibc-based Linux"},
      {"unknown platform", {{"FIXTURE_UNAME_S", "FreeBSD"}, {"FIXTURE_UNAME_M", "amd64"}}, true,
       "no Node build for FreeBSD amd64"},
      {"offline", {{"FIXTURE_OFFLINE", "1"}}, true,
       "curl: (6) Could not resolve host\ncouldn't find Node 24"},
      {"digest mismatch", {}, false, "computed checksum did NOT match"},
      // Nothing on stderr: the sentence, its space, and nothing after it.
      {"setup fails silently", {{"FIXTURE_SETUP_EXIT", "5"}}, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(agent());
    fs::remove_all(serve());
    publish("v24.3.0", c.digest_ok);
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const auto& [name, value] : c.env) env.push_back(std::make_unique<ScopedEnv>(name, value));
    {
      std::lock_guard<std::mutex> guard(RUNTIME_SETUP.lock);
      RUNTIME_SETUP.last_failure.reset();
    }

    Status status = ensure_runtime();
    ASSERT_FALSE(status.ok());
    if (c.message.empty()) {
      EXPECT_EQ(status.error(), kSetupFailed);
    } else {
      EXPECT_THAT(status.error(), StartsWith(kSetupFailed));
      EXPECT_THAT(status.error(), EndsWith(c.message));
    }
    EXPECT_FALSE(leftover_temp_folder());
    std::lock_guard<std::mutex> guard(RUNTIME_SETUP.lock);
    EXPECT_TRUE(RUNTIME_SETUP.last_failure.has_value());
  }
}

TEST_F(InstallerTest, OnlyTheEndOfALongErrorOutputIsKept) {
  publish("v24.3.0");
  ScopedEnv noise("FIXTURE_SETUP_NOISE", "3000000");
  ScopedEnv exit_code("FIXTURE_SETUP_EXIT", "5");
  Status status = ensure_runtime();
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.error(), StartsWith(kSetupFailed + std::string("xxx")));
  EXPECT_THAT(status.error(), EndsWith("xxx the reason"));
  EXPECT_LE(status.error().size(), std::string(kSetupFailed).size() + 64 * 1024);
}

TEST_F(InstallerTest, AChildLeftBehindByTheScriptDoesNotHoldTheRunOpen) {
  publish("v24.3.0");
  ScopedEnv linger("FIXTURE_SETUP_LINGER", "15");
  Status status = ensure_runtime();
  EXPECT_TRUE(status.ok()) << status.error();
  EXPECT_FALSE(fs::exists(log_.string() + ".lingered")) << "waited for the script's child";
}

TEST_F(InstallerTest, ANodeThatIsALinkInTheArchiveIsNotInstalled) {
  std::string dir = "node-v24.3.0-linux-x64";
  publish("v24.3.0");
  fs::path stage = home_.home() / "stage";
  fs::remove(stage / dir / "bin" / "node");
  fs::create_symlink("/bin/sh", stage / dir / "bin" / "node");
  std::string archive = dir + ".tar.gz";
  run_tool({"tar", "-czf", (serve() / archive).string(), "-C", stage.string(), dir});
  std::string digest = run_tool({"sha256sum", (serve() / archive).string()}).substr(0, 64);
  test::write_text(serve() / "SHASUMS256.txt", digest + "  " + archive + "\n");
  Status status = ensure_runtime();
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.error(), EndsWith("the archive's bin/node is not a regular file"));
  EXPECT_FALSE(fs::is_symlink(agent() / "runtime" / "node"));
  EXPECT_FALSE(fs::exists(agent() / "runtime" / "node"));
}

TEST_F(InstallerTest, DigestMismatchLeavesNoNodeBehind) {
  publish("v24.3.0", /*digest_ok=*/false);
  Status status = ensure_runtime();
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.error(), HasSubstr("sha256sum: WARNING: 1 computed checksum did NOT match"));
  EXPECT_FALSE(fs::exists(agent() / "runtime" / "node"));
  EXPECT_FALSE(fs::exists(agent() / "runtime" / "node.version"));
  EXPECT_THAT(calls_of("node"), IsEmpty());
}

TEST_F(InstallerTest, BacksOffSixtySecondsAfterAFailure) {
  publish("v24.3.0");
  ScopedEnv musl("FIXTURE_MUSL", "1");
  test::ManualClock clock;

  ASSERT_FALSE(ensure_runtime(clock).ok());
  std::size_t after_first = calls().size();
  ASSERT_GT(after_first, 0u);

  clock.advance(59900ms);
  EXPECT_EQ(ensure_runtime(clock).error(), "cli-missing");
  EXPECT_EQ(calls().size(), after_first);

  clock.advance(100ms);
  EXPECT_THAT(ensure_runtime(clock).error(), StartsWith(kSetupFailed));
  EXPECT_GT(calls().size(), after_first);
}

TEST_F(InstallerTest, SuccessClearsTheFailureTime) {
  publish("v24.3.0");
  test::ManualClock clock;
  {
    ScopedEnv musl("FIXTURE_MUSL", "1");
    ASSERT_FALSE(ensure_runtime(clock).ok());
  }
  clock.advance(60s);
  ASSERT_TRUE(ensure_runtime(clock).ok());
  std::lock_guard<std::mutex> guard(RUNTIME_SETUP.lock);
  EXPECT_FALSE(RUNTIME_SETUP.last_failure.has_value());
}

TEST_F(InstallerTest, FailedRefreshWhileReadyIsSuccessAndBacksOff) {
  publish("v24.3.0");
  install("v24.3.0", 8 * 24h);
  ScopedEnv offline("FIXTURE_OFFLINE", "1");
  test::ManualClock clock;

  Status status = ensure_runtime(clock);
  EXPECT_TRUE(status.ok()) << status.error();
  EXPECT_FALSE(calls_of("curl").empty());
  EXPECT_EQ(test::read_text(agent() / "runtime" / "node"), node_script("v24.3.0-installed"));
  EXPECT_EQ(ensure_runtime(clock).error(), "cli-missing");
}

TEST_F(InstallerTest, ASecondCallDuringARunReturnsAtOnce) {
  publish("v24.3.0");
  fs::path gate = home_.home() / "gate";
  ScopedEnv gate_env("FIXTURE_GATE", gate.string());

  Status first;
  std::thread running([&] { first = ensure_runtime(); });
  ASSERT_TRUE(test::wait_until([&] { return !calls_of("curl").empty(); }));

  EXPECT_EQ(ensure_runtime().error(), "cli-missing");
  EXPECT_EQ(calls_of("curl").size(), 1u);

  test::write_text(gate, "");
  running.join();
  EXPECT_TRUE(first.ok()) << first.error();
}

TEST_F(InstallerTest, CommandLineStartsTheInstallerWhenTheScriptIsMissing) {
  publish("v24.3.0");
  auto missing = build_cli_command({"status", "--json"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "cli-missing");

  // The installer runs on a thread of its own; it is done once the lock is free again.
  ASSERT_TRUE(test::wait_until([&] {
    if (!test::read_text(agent() / "runtime" / "node.version")) return false;
    std::unique_lock<std::mutex> held(RUNTIME_SETUP.lock, std::try_to_lock);
    return held.owns_lock() && !calls_of("node").empty();
  }));

  auto run = run_cli({"status", "--json"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->code, 0);
  auto node = calls_of("node");
  ASSERT_EQ(node.size(), 2u);
  EXPECT_THAT(node[1], HasSubstr("build=v24.3.0 args=" +
                                 (agent() / "bin" / "tarnwick.mjs").string() + " status --json"));
}

TEST_F(InstallerTest, ScriptRefusesAnEmptyOrMissingHome) {
  for (std::optional<std::string> home : {std::optional<std::string>(""), std::optional<std::string>()}) {
    SCOPED_TRACE(home ? "empty HOME" : "no HOME");
    fs::path cwd = home_.home() / "cwd";
    fs::create_directories(cwd);
    proc::SpawnSpec launch;
    launch.program = "/bin/sh";
    launch.arguments = {"-c", "cd \"$1\" && exec /bin/sh -c \"$2\"", "sh", cwd.string(),
                      std::string(SETUP_SCRIPT)};
    std::vector<std::pair<std::string, std::string>> env = {
        {"TARNWICK_HOST", std::string(kServiceOrigin)}, {"NODE_MAJOR", "24"}};
    launch.environment = proc::environment_with(env);
    auto& vars = *launch.environment;
    std::erase_if(vars, [](const std::string& v) { return v.rfind("HOME=", 0) == 0; });
    if (home) vars.push_back("HOME=" + *home);
    bool root_had_it = fs::exists("/.tarnwick");

    auto finished = proc::run_to_end(launch);
    ASSERT_TRUE(finished.ok()) << finished.error();
    EXPECT_NE(finished->status.code_or_minus_one(), 0);
    EXPECT_THAT(finished->stderr_bytes, HasSubstr("HOME"));
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_TRUE(fs::is_empty(cwd));
    if (!root_had_it) {
      EXPECT_FALSE(fs::exists("/.tarnwick"));
    }
  }
}

}  // namespace
}  // namespace tw
