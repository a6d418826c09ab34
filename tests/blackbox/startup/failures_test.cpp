// Start-up that fails: a shell that cannot build the application, an icon that cannot be made.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "support/standin_agent.h"
#include "tray_run.h"

using tw::test::FakeOp;
using tw::test::kQuietPeriod;
using tw::test::TrayRun;

namespace {

TEST(StartupFailure, FailedBuildPrintsTheErrorAndEndsNonZero) {
  tw::test::TempHome& home = tw::test::quiet_tray_home();
  TrayRun tray;
  tray.shell().set_failure(FakeOp::Build, "cannot open display");
  ::testing::internal::CaptureStderr();
  tray.start({"tarnwick-tray"});
  int status = tray.finish();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(status, 0);
  EXPECT_EQ(err, "failed to build Tarnwick tray: cannot open display\n");
  EXPECT_FALSE(tray.shell().setup_done());
  EXPECT_FALSE(std::filesystem::exists(home.app_data_dir() / "tray.json"));
}

// Runs in a process of its own, so no poll thread of another test can be mistaken for ours.
// Exits 0 when a failing tray icon ended the start with its error, nothing polled the agent and
// no window opened, and a start whose icon builds does poll (so the watch would have seen it).
[[noreturn]] void failing_tray_icon_scenario() {
  auto check = [](bool ok, const char* what) {
    if (!ok) {
      std::cerr << "check failed: " << what << std::endl;
      std::_Exit(1);
    }
  };
  tw::test::TempHome& home = tw::test::quiet_tray_home();
  tw::test::StandinAgent agent(home.home());
  check(agent.start(), "stand-in agent started");
  agent.clear_log();

  TrayRun tray;
  tray.shell().set_failure(FakeOp::CreateTray, "no tray here");
  tray.start({"tarnwick-tray"});
  int status = tray.finish();
  check(status != 0, "non-zero status");
  check(tray.shell().setup_error() == std::optional<std::string>("no tray here"), "set-up error");
  // A poll shows either as a request to the agent or as the icon redrawn after it.
  auto polled = [&](TrayRun& run) {
    auto calls = run.shell().tray_calls();
    return !agent.requests().empty() || calls.size() > 1 ||
           (calls.size() == 1 && calls[0] != "create:main!");
  };
  check(!tw::test::wait_until([&] { return polled(tray); }, kQuietPeriod * 3), "nothing polled");
  check(tray.shell().windows().empty(), "no window");

  TrayRun working;
  working.start({"tarnwick-tray"});
  check(tw::test::wait_until([&] { return polled(working); }), "a working start polls");
  agent.stop();
  std::_Exit(0);
}

TEST(StartupFailure, FailingTrayIconEndsTheProgramBeforeThePoll) {
  if (tw::test::StandinAgent::node().empty()) GTEST_SKIP() << "no Node for the stand-in agent";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(failing_tray_icon_scenario(), ::testing::ExitedWithCode(0),
              "failed to build Tarnwick tray: no tray here\n");
}

}  // namespace
