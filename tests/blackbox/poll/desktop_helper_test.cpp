// The agent's desktop helper: started while wanted, asked after each pass, started again once it
// has ended, never stopped by the tray.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "support/tray_harness.h"
#include "poll/desktop_helper.h"
#include "poll/status_poll.h"

namespace tw::test {
namespace {

using nlohmann::json;

// Gone, or a zombie waiting to be reaped.
bool proc_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

bool reaped(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD; }

std::string fd_target(pid_t pid, int fd) {
  std::error_code error;
  auto target = std::filesystem::read_symlink(
      "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
  return error ? "" : target.string();
}

std::size_t helper_runs(StandinAgent& agent) {
  std::size_t runs = 0;
  for (const auto& entry : agent.commands())
    if (entry.value("argv", json::array()) == json::array({"desktop-helper"})) ++runs;
  return runs;
}

TEST(DesktopHelper, StartedReapedWhenEndedAndStartedAgain) {
  TrayHarness tray;
  DesktopHelper helper;
  tray.agent().set_command("desktop-helper", {{"exit", 0}});
  helper.keep_running();
  auto first = helper.pid();
  ASSERT_TRUE(first);
  ASSERT_TRUE(wait_until([&] { return helper_runs(tray.agent()) == 1; }));

  // Pass after pass: the helper stays until it has ended, then the next pass starts a new one.
  tray.agent().set_command("desktop-helper", {{"hang", true}});
  ASSERT_TRUE(wait_until([&] {
    helper.keep_running();
    return helper.pid() != first;
  }));
  auto second = helper.pid();
  ASSERT_TRUE(second);
  EXPECT_TRUE(reaped(*first));
  ASSERT_TRUE(wait_until([&] { return helper_runs(tray.agent()) == 2; }));
  EXPECT_EQ(fd_target(*second, 1), "/dev/null");
  EXPECT_EQ(fd_target(*second, 2), "/dev/null");

  // Still running: asked after, left alone.
  helper.keep_running();
  EXPECT_EQ(helper.pid(), second);
  EXPECT_FALSE(proc_ended(*second));
  EXPECT_EQ(helper_runs(tray.agent()), 2u);
  kill(*second, SIGKILL);
}

TEST(DesktopHelper, LeftRunningWhileNotWantedAndNotStartedTwice) {
  TrayHarness tray;
  tray.agent().set_command("desktop-helper", {{"hang", true}});
  StatusSnapshot wanted;
  wanted.desktop_helper_wanted = true;
  apply_snapshot(tray.app, wanted);
  auto helper = desktop_helper().pid();
  ASSERT_TRUE(helper);

  apply_snapshot(tray.app, StatusSnapshot{});
  apply_snapshot(tray.app, StatusSnapshot{});
  EXPECT_EQ(desktop_helper().pid(), helper);
  EXPECT_FALSE(proc_ended(*helper));

  apply_snapshot(tray.app, wanted);
  EXPECT_EQ(desktop_helper().pid(), helper);
  ASSERT_TRUE(wait_until([&] { return helper_runs(tray.agent()) >= 1; }));
  EXPECT_EQ(helper_runs(tray.agent()), 1u);
  kill(*helper, SIGKILL);
}

}  // namespace
}  // namespace tw::test
