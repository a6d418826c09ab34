// The manager window: its route, brought forward, built afresh, failures dropped; primary action.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "actions/primary_action.h"
#include "app/app.h"
#include "support/fake_shell.h"
#include "support/forever.h"
#include "support/temp_home.h"
#include "windows/manager_window.h"

using tw::test::FakeOp;
using tw::test::FakeShell;

namespace {

class ManagerWindow : public ::testing::Test {
 protected:
  // Waits until the window calls end with `last` `count` times in all.
  bool wait_calls(const std::string& last, int count) {
    return shell.wait_for([&] {
      int seen = 0;
      for (const auto& call : shell.window_calls()) seen += call == last ? 1 : 0;
      return seen >= count;
    });
  }
  std::vector<std::string> calls_since(std::size_t from) {
    auto calls = shell.window_calls();
    return {calls.begin() + static_cast<long>(from), calls.end()};
  }

  tw::test::TempHome home;
  // Never freed: open_manager's detached threads may still hold the handle after the test.
  FakeShell& shell = tw::test::make_forever<FakeShell>();
  tw::App& app = tw::test::make_forever<tw::App>(shell, clock(),
                                                 std::vector<std::string>{"tarnwick-tray"});
  static const tw::Clock& clock() {
    static tw::SteadyClock steady;
    return steady;
  }
};

TEST_F(ManagerWindow, OpensAtTheRouteWithItsSettings) {
  tw::open_manager(app, std::string("signin"));
  ASSERT_TRUE(wait_calls("focus:main", 1));
  auto window = shell.window("main");
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(window->window_spec.url, "index.html#signin");
  EXPECT_EQ(window->window_spec.title, "Tarnwick Agent");
  EXPECT_EQ(window->window_spec.width, 900);
  EXPECT_EQ(window->window_spec.height, 620);
  EXPECT_EQ(window->window_spec.min_width, 420);
  EXPECT_EQ(window->window_spec.min_height, 460);
  EXPECT_EQ(shell.window_calls(), (std::vector<std::string>{"create:main", "focus:main"}));
  EXPECT_TRUE(tw::manager_window(app));
}

TEST_F(ManagerWindow, OpenWindowMovesToTheRouteAndComesForward) {
  struct Case {
    std::optional<std::string> route;
    std::optional<std::string> script;
  };
  tw::open_manager(app, std::nullopt);
  ASSERT_TRUE(wait_calls("focus:main", 1));
  int focused = 1;
  for (const Case& c : {Case{"update", R"(location.hash = "update")"}, Case{std::nullopt, {}},
                        Case{"a\"b\\</script>", R"(location.hash = "a\"b\\</script>")"}}) {
    std::size_t before = shell.window_calls().size();
    std::size_t scripts = shell.window("main")->scripts.size();
    tw::open_manager(app, c.route);
    ASSERT_TRUE(wait_calls("focus:main", ++focused));
    std::vector<std::string> expected = {"unminimize:main", "show:main", "focus:main"};
    if (c.script) expected.insert(expected.begin(), "eval:main");
    EXPECT_EQ(calls_since(before), expected) << c.route.value_or("no route");
    auto window = shell.window("main");
    ASSERT_EQ(window->scripts.size(), scripts + (c.script ? 1 : 0));
    if (c.script) {
      EXPECT_EQ(window->scripts.back(), *c.script);
    }
  }
  EXPECT_EQ(shell.windows_created("main"), 1) << "the page is never rebuilt while open";
}

TEST_F(ManagerWindow, ClosedWindowIsBuiltAfresh) {
  tw::open_manager(app, std::string("overview"));
  ASSERT_TRUE(wait_calls("focus:main", 1));
  shell.close_window("main");
  shell.pump();  // this thread plays the main thread here
  EXPECT_FALSE(tw::manager_window(app));

  tw::open_manager(app, std::nullopt);
  ASSERT_TRUE(wait_calls("focus:main", 2));
  EXPECT_EQ(shell.windows_created("main"), 2);
  EXPECT_EQ(shell.window("main")->window_spec.url, "index.html");
  EXPECT_TRUE(shell.window("main")->scripts.empty());
}

TEST_F(ManagerWindow, FailuresAreDropped) {
  shell.set_failure(FakeOp::CreateWindow, "no display");
  tw::open_manager(app, std::nullopt);
  ASSERT_TRUE(wait_calls("create:main!", 1));
  EXPECT_FALSE(tw::manager_window(app));

  shell.set_failure(FakeOp::CreateWindow, std::nullopt);
  shell.set_failure(FakeOp::EvalScript, "page gone");
  tw::open_manager(app, std::nullopt);
  ASSERT_TRUE(wait_calls("focus:main", 1));
  tw::open_manager(app, std::string("settings"));
  ASSERT_TRUE(wait_calls("focus:main", 2)) << "a failed script still brings the window forward";
}

TEST_F(ManagerWindow, TwoOpeningsAtOnceLeaveOneWindow) {
  tw::open_manager(app, std::nullopt);
  tw::open_manager(app, std::nullopt);
  ASSERT_TRUE(shell.wait_for([&] {
    int done = 0;
    for (const auto& call : shell.window_calls()) {
      done += call == "create:main!" || call == "focus:main" ? 1 : 0;
    }
    return done >= 2;
  }));
  EXPECT_EQ(shell.windows_created("main"), 1);
}

TEST_F(ManagerWindow, PrimaryWindowIsTheManagerOutsideTheFullMode) {
  int focused = 0;
  for (const char* stored : {R"({"appMode":"agent"})", R"({"appMode":"Full"})", "{}"}) {
    tw::test::write_text(home.app_data_dir() / "tray.json", stored);
    tw::open_primary_window(app);
    ASSERT_TRUE(wait_calls("focus:main", ++focused)) << stored;
    EXPECT_EQ(shell.window("main")->window_spec.url, "index.html");
  }
  EXPECT_EQ(shell.windows_created("main"), 1);
}

}  // namespace
