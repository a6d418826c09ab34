// remove_app end to end: the page host copied into a bundle layout inside a temporary HOME finds
// its own program file, removes the bundle, answers, then exits 0; a copy elsewhere is refused
// with launch at login off.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/http_exchange.h"
#include "proc/child_process.h"
#include "support/page_host_process.h"
#include "support/standin_agent.h"
#include "support/temp_home.h"

namespace tw::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The page host copied to `program`, so that its own program file is that copy.
class CopiedHost {
 public:
  explicit CopiedHost(const fs::path& program) : host_(copy_to(program), standin_env()) {
    const std::string prefix = "http://127.0.0.1:";
    EXPECT_EQ(host_.address().rfind(prefix, 0), 0u) << host_.address();
  }

  http::Response call(const std::string& command, const json& args = json::object()) {
    auto done = http::exchange(host_.port(),
                               {"POST", "/ipc/" + command, {}, args.dump(), std::chrono::seconds(20)});
    EXPECT_EQ(done.outcome, http::Outcome::Ok) << done.detail;
    return done.response;
  }
  proc::ExitStatus wait() { return host_.wait(); }

 private:
  static const fs::path& copy_to(const fs::path& program) {
    fs::create_directories(program.parent_path());
    fs::copy_file(PageHostProcess::built_program(), program);
    return program;
  }
  static std::vector<std::pair<std::string, std::string>> standin_env() {
    return {{"TARNWICK_NODE", StandinAgent::node().string()},
            {"TARNWICK_CLI_ENTRY", StandinAgent::script().string()}};
  }
  PageHostProcess host_;
};

class RemoveInstalledCopy : public ::testing::Test {
 protected:
  RemoveInstalledCopy() { write_text(home.agent_dir() / "bin" / "tarnwick.mjs", ""); }
  fs::path autostart_entry() const {
    return home.config_home() / "autostart" / "dev.tarnwick.tray.desktop";
  }
  TempHome home;
};

TEST_F(RemoveInstalledCopy, RemovesItsBundleAnswersAndExitsZero) {
  fs::path bundle = home.home() / "Applications" / "Tarnwick.app";
  write_text(bundle / "Contents" / "Resources" / "icon.png", "png");
  CopiedHost host(bundle / "Contents" / "MacOS" / "tarnwick-tray");
  ASSERT_TRUE(fs::exists(autostart_entry())) << "a first run switches launch at login on";

  auto reply = host.call("remove_app");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "null");
  auto ended = host.wait();
  EXPECT_TRUE(ended.exited);
  EXPECT_EQ(ended.code, 0);
  EXPECT_FALSE(fs::exists(bundle));
  EXPECT_TRUE(fs::exists(home.home() / "Applications"));
  EXPECT_FALSE(fs::exists(autostart_entry()));
  EXPECT_TRUE(fs::exists(home.agent_dir() / "bin" / "tarnwick.mjs")) << "the agent is untouched";
}

// The uninstall dialog's steps from a copy that no installer put there: the agent's own uninstall,
// then remove_app. The copy stays, but nothing starts it at the next login to put the agent back.
TEST_F(RemoveInstalledCopy, ACopyElsewhereIsRefusedWithLaunchAtLoginOff) {
  fs::path program = home.home() / "Downloads" / "Tarnwick.app" / "Contents" / "MacOS" / "tarnwick-tray";
  CopiedHost host(program);
  ASSERT_TRUE(fs::exists(autostart_entry())) << "a first run switches launch at login on";
  auto uninstalled = host.call("cli", {{"args", {"uninstall", "--keep-data"}}});
  ASSERT_EQ(uninstalled.status, 200) << uninstalled.body;
  EXPECT_EQ(json::parse(uninstalled.body, nullptr, false)["code"], 0) << uninstalled.body;

  auto reply = host.call("remove_app");
  EXPECT_GE(reply.status, 400);
  EXPECT_EQ(json::parse(reply.body, nullptr, false),
            "This copy of the app wasn't installed by the Tarnwick installer \u2014 delete it yourself.");
  EXPECT_TRUE(fs::exists(program));
  EXPECT_FALSE(fs::exists(autostart_entry()));
  EXPECT_EQ(host.call("autostart_get").body, "false");
  EXPECT_EQ(host.call("app_mode_get").status, 200) << "still answering";
}

}  // namespace
}  // namespace tw::test
