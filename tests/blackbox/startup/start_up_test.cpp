// Start-up over the fake shell: first-run and later-start rules, closing, quitting, second launch.
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "state/managed_state.h"
#include "tray/tray_icon.h"
#include "tray_run.h"

namespace fs = std::filesystem;
using tw::test::FakeOp;
using tw::test::FakeShell;
using tw::test::kQuietPeriod;
using tw::test::Notification;
using tw::test::read_text;
using tw::test::TrayRun;
using tw::test::write_text;

namespace {

const char* const kNoticeTitle = "Code on this computer with Tarnwick";
const char* const kNoticeBody =
    "Tarnwick can now open your editor in its own window. Turn it on in Settings \u2192 General.";

std::string describe(const tw::shell::Menu& menu) {
  std::ostringstream out;
  for (const auto& item : menu.items) {
    out << static_cast<int>(item.kind) << '|' << item.id << '|' << item.label << '|'
        << item.enabled << '|' << item.checked << '\n';
  }
  return out.str();
}

// The menu that build_tray_menu gives for Stopped in this home, on a shell whose launch at login
// is `autostart`.
std::string stopped_menu(bool autostart) {
  FakeShell shell;
  shell.set_autostart_enabled(autostart);
  tw::SteadyClock clock;
  tw::App app(shell, clock, {"tarnwick-tray"});
  app.manage(std::make_shared<tw::Current>());
  app.manage(std::make_shared<tw::Alerts>());
  app.manage(std::make_shared<tw::Pending>());
  app.manage(std::make_shared<tw::PollWake>(
      tw::PollWake{std::make_shared<tw::PollWakeChannel>()}));
  auto menu = tw::build_tray_menu(app, tw::TrayStatus::stopped());
  return menu ? describe(*menu) : "error: " + menu.error();
}

bool stays_without_window(FakeShell& shell) {
  return !shell.wait_for([&] { return shell.windows_created("main") > 0; }, kQuietPeriod);
}

class Startup : public ::testing::Test {
 protected:
  fs::path settings() const { return home.app_data_dir() / "tray.json"; }
  tw::test::TempHome& home = tw::test::quiet_tray_home();
};

// Every row starts with --hidden, so a window opens exactly when the start counts as a first run.
struct StoredCase {
  const char* name;
  std::optional<std::string> stored;  // tray.json before the start
  bool autostart_fails;
  std::string after;                  // tray.json after set-up
  bool first_run;
  bool notice;
};
void PrintTo(const StoredCase& c, std::ostream* out) { *out << c.name; }

class StoredSettings : public Startup, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredSettings, DecideFirstRunAndNotice) {
  const StoredCase& c = GetParam();
  if (c.stored) write_text(settings(), *c.stored);
  TrayRun tray;
  if (c.autostart_fails) tray.shell().set_failure(FakeOp::AutostartEnable, "denied");
  ASSERT_TRUE(tray.start_and_set_up({"/usr/bin/tarnwick-tray", "--hidden"}));
  FakeShell& shell = tray.shell();

  EXPECT_EQ(read_text(settings()), c.after);
  EXPECT_EQ(shell.autostart_enable_calls(), c.first_run ? 1 : 0);
  EXPECT_EQ(shell.autostart_enabled(), c.first_run && !c.autostart_fails);
  if (c.notice) {
    EXPECT_EQ(shell.notifications(), (std::vector<Notification>{{kNoticeTitle, kNoticeBody}}));
  } else {
    EXPECT_TRUE(shell.notifications().empty());
  }
  if (c.first_run) {
    ASSERT_TRUE(shell.wait_for([&] { return shell.window_open("main"); }));
    auto window = shell.window("main");
    EXPECT_EQ(window->window_spec.url, "index.html");
    EXPECT_EQ(window->window_spec.title, "Tarnwick Agent");
    EXPECT_EQ(shell.windows_created("main"), 1);
  } else {
    EXPECT_TRUE(stays_without_window(shell));
  }
  EXPECT_TRUE(shell.accessory_policy_set());
}

INSTANTIATE_TEST_SUITE_P(
    Startup, StoredSettings,
    ::testing::Values(
        StoredCase{"NoFile", std::nullopt, false, R"({"appMode":null,"autostartInitialized":true})",
                   true, false},
        StoredCase{"EnablingFailsStillMarksSetUp", std::nullopt, true,
                   R"({"appMode":null,"autostartInitialized":true})", true, false},
        StoredCase{"OlderInstallationGetsAgentAndNotice", R"({"autostartInitialized":true})", false,
                   R"({"appMode":"agent","autostartInitialized":true})", false, true},
        StoredCase{"NullModeStays", R"({"appMode":null,"autostartInitialized":true})", false,
                   R"({"appMode":null,"autostartInitialized":true})", false, false},
        StoredCase{"ChosenModeStays", R"({"appMode":"full","autostartInitialized":true,"x":1})",
                   false, R"({"appMode":"full","autostartInitialized":true,"x":1})", false, false},
        // As some editors save it: read, so neither the mode nor launch at login is touched.
        StoredCase{"ByteOrderMarkIsRead",
                   "\xEF\xBB\xBF{\"appMode\":\"agent\",\"autostartInitialized\":true}", false,
                   "\xEF\xBB\xBF{\"appMode\":\"agent\",\"autostartInitialized\":true}", false,
                   false},
        StoredCase{"TrueAsStringIsFirstRun", R"({"autostartInitialized":"true","x":[2]})", false,
                   R"({"appMode":null,"autostartInitialized":true,"x":[2]})", true, false},
        StoredCase{"OneIsFirstRun", R"({"appMode":"agent","autostartInitialized":1})", false,
                   R"({"appMode":null,"autostartInitialized":true})", true, false},
        StoredCase{"NotAnObjectIsFirstRun", R"([{"autostartInitialized":true}])", false,
                   R"({"appMode":null,"autostartInitialized":true})", true, false},
        StoredCase{"DamagedFileIsFirstRun", R"({"autostartInitialized":tr)", false,
                   R"({"appMode":null,"autostartInitialized":true})", true, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Startup, ConfigurationHandedToTheShell) {
  TrayRun tray;
  ASSERT_TRUE(tray.start_and_set_up({"tarnwick-tray"}));
  const tw::shell::AppConfig* config = tray.shell().config();
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->identifier, "dev.tarnwick.tray");
  EXPECT_EQ(config->autostart_args, std::vector<std::string>{"--hidden"});
  EXPECT_EQ(tray.shell().run_argv(), std::vector<std::string>{"tarnwick-tray"});
}

TEST_F(Startup, NoticeIsShownOnceAcrossStarts) {
  write_text(settings(), R"({"autostartInitialized":true})");
  for (int start = 0; start < 2; ++start) {
    TrayRun tray;
    ASSERT_TRUE(tray.start_and_set_up({"tarnwick-tray", "--hidden"}));
    EXPECT_EQ(tray.shell().notifications().size(), start == 0 ? 1u : 0u) << "start " << start;
  }
}

TEST_F(Startup, FailedNoticeIsNotTriedAgain) {
  write_text(settings(), R"({"autostartInitialized":true})");
  {
    TrayRun tray;
    tray.shell().set_failure(FakeOp::Notify, "no notification server");
    ASSERT_TRUE(tray.start_and_set_up({"tarnwick-tray", "--hidden"}));
  }
  TrayRun again;
  ASSERT_TRUE(again.start_and_set_up({"tarnwick-tray", "--hidden"}));
  EXPECT_TRUE(again.shell().notifications().empty());
}

TEST_F(Startup, LaterStartAtLoginShowsTheStoppedIconOnly) {
  write_text(settings(), R"({"appMode":"agent","autostartInitialized":true})");
  TrayRun tray;
  tray.shell().set_autostart_enabled(true);
  ASSERT_TRUE(tray.start_and_set_up({"tarnwick-tray", "--hidden"}));
  FakeShell& shell = tray.shell();

  auto icon = shell.tray("main");
  ASSERT_TRUE(icon.has_value());
  const tw::shell::TrayIcon& created = icon->history.front();
  EXPECT_EQ(created.tooltip, "Tarnwick Agent");
  EXPECT_TRUE(created.is_template);
  EXPECT_EQ(created.image.png, tw::tray_icon_image(tw::TrayStatus::stopped()).png);
  EXPECT_EQ(created.image.name, "dev.tarnwick.tray-offline");
  EXPECT_EQ(describe(created.menu), stopped_menu(true));
  EXPECT_TRUE(stays_without_window(shell));
  EXPECT_TRUE(shell.autostart_enabled());
}

TEST_F(Startup, LaterStartWithoutHiddenOpensTheManager) {
  write_text(settings(), R"({"appMode":"agent","autostartInitialized":true})");
  TrayRun tray;
  // Only an exact "--hidden" counts.
  ASSERT_TRUE(tray.start_and_set_up({"tarnwick-tray", "--hidden=1", "--HIDDEN", "-hidden"}));
  EXPECT_TRUE(tray.shell().wait_for([&] { return tray.shell().window_open("main"); }));
  EXPECT_EQ(tray.shell().window("main")->window_spec.url, "index.html");
}

TEST_F(Startup, AutostartSwitchedOffIsNotSwitchedOnAgain) {
  write_text(settings(), R"({"appMode":"agent","autostartInitialized":true})");
  TrayRun tray;
  tray.shell().set_autostart_enabled(false);
  ASSERT_TRUE(tray.start_and_set_up({"tarnwick-tray"}));
  EXPECT_EQ(tray.shell().autostart_enable_calls(), 0);
  EXPECT_FALSE(tray.shell().autostart_enabled());
}

TEST_F(Startup, ClosingTheWindowKeepsRunningAndQuitEndsWithZero) {
  TrayRun tray;
  ASSERT_TRUE(tray.start_and_set_up({"tarnwick-tray"}));
  FakeShell& shell = tray.shell();
  ASSERT_TRUE(shell.wait_for([&] { return shell.window_open("main"); }));

  shell.close_window("main");
  ASSERT_TRUE(shell.wait_for([&] { return !shell.exit_requests().empty(); }));
  auto request = shell.exit_requests().front();
  EXPECT_FALSE(request.code.has_value());
  EXPECT_TRUE(request.refused);
  EXPECT_TRUE(shell.running());
  EXPECT_TRUE(shell.has_tray("main"));

  shell.click_menu("main", "quit");
  EXPECT_EQ(tray.finish(), 0);
  EXPECT_EQ(shell.exit_codes(), std::vector<int>{0});
  ASSERT_EQ(shell.exit_requests().size(), 2u);
  EXPECT_FALSE(shell.exit_requests().back().refused);
}

struct LaunchCase {
  const char* name;
  std::vector<std::string> second_argv;
  bool opens;
};
void PrintTo(const LaunchCase& c, std::ostream* out) { *out << c.name; }

class SecondLaunch : public Startup, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(SecondLaunch, HandsOverAndEndsWithZero) {
  const LaunchCase& c = GetParam();
  write_text(settings(), R"({"appMode":"agent","autostartInitialized":true})");
  TrayRun first;
  ASSERT_TRUE(first.start_and_set_up({"tarnwick-tray", "--hidden"}));
  ASSERT_TRUE(stays_without_window(first.shell()));

  TrayRun second;
  second.shell().set_other_instance(&first.shell());
  second.start(c.second_argv);
  EXPECT_EQ(second.finish(), 0);
  EXPECT_FALSE(second.shell().setup_done());
  EXPECT_EQ(second.shell().tray_creations(), 0);
  EXPECT_TRUE(second.shell().windows().empty());
  ASSERT_EQ(second.shell().handed_over().size(), 1u);
  EXPECT_EQ(second.shell().handed_over()[0].first, c.second_argv);
  EXPECT_EQ(second.shell().handed_over()[0].second, fs::current_path().string());

  if (c.opens) {
    EXPECT_TRUE(first.shell().wait_for([&] { return first.shell().window_open("main"); }));
    EXPECT_EQ(first.shell().window("main")->window_spec.url, "index.html");
  } else {
    EXPECT_TRUE(stays_without_window(first.shell()));
  }
  EXPECT_TRUE(first.shell().running());
}

INSTANTIATE_TEST_SUITE_P(
    Startup, SecondLaunch,
    ::testing::Values(LaunchCase{"WithoutArguments", {"tarnwick-tray"}, true},
                      LaunchCase{"Hidden", {"tarnwick-tray", "--hidden"}, false},
                      LaunchCase{"HiddenAmongOthers", {"tarnwick-tray", "x", "--hidden"}, false},
                      LaunchCase{"NearlyHidden", {"tarnwick-tray", "--hidden "}, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Startup, SecondLaunchBeforeSetUpWaitsForIt) {
  write_text(settings(), R"({"appMode":"agent","autostartInitialized":true})");
  TrayRun tray;
  FakeShell& shell = tray.shell();
  bool opened_before_setup = true;
  shell.set_before_setup([&] {
    // The listener delivers on a thread of its own; the callback must not wait for set-up.
    std::thread([&] { shell.deliver_second_instance({"tarnwick-tray"}, "/", "early_TIME1"); })
        .join();
    opened_before_setup =
        shell.wait_for([&] { return shell.windows_created("main") > 0; }, kQuietPeriod);
  });
  ASSERT_TRUE(tray.start_and_set_up({"tarnwick-tray", "--hidden"}));
  EXPECT_FALSE(opened_before_setup);
  EXPECT_TRUE(shell.wait_for([&] { return shell.window_open("main"); }));
  EXPECT_EQ(shell.windows_created("main"), 1);
  EXPECT_TRUE(shell.wait_for([&] { return !shell.window("main")->activation_tokens.empty(); }));
  EXPECT_EQ(shell.window("main")->activation_tokens, std::vector<std::string>{"early_TIME1"});
}

// Under focus-stealing prevention, the window a second launch asks for comes forward only with
// that launch's activation token.
TEST_F(Startup, SecondLaunchPresentsTheWindowWithItsActivationToken) {
  write_text(settings(), R"({"appMode":"agent","autostartInitialized":true})");
  TrayRun tray;
  ASSERT_TRUE(tray.start_and_set_up({"tarnwick-tray", "--hidden"}));
  FakeShell& shell = tray.shell();
  auto tokens = [&] {
    auto window = shell.window("main");
    return window ? window->activation_tokens : std::vector<std::string>{};
  };
  auto focused_after_token = [&] {
    auto calls = shell.window_calls();
    return calls.size() >= 2 && calls.back() == "focus:main" && calls[calls.size() - 2] == "token:main";
  };

  shell.deliver_second_instance({"tarnwick-tray", "--hidden"}, "/", "hidden-launch");
  EXPECT_TRUE(stays_without_window(shell));

  shell.deliver_second_instance({"tarnwick-tray"}, "/", "new-window_TIME10");
  ASSERT_TRUE(shell.wait_for([&] { return tokens().size() == 1 && focused_after_token(); }));
  EXPECT_EQ(tokens(), std::vector<std::string>{"new-window_TIME10"});

  shell.deliver_second_instance({"tarnwick-tray"}, "/", "forward_TIME20");
  ASSERT_TRUE(shell.wait_for([&] { return tokens().size() == 2 && focused_after_token(); }));
  EXPECT_EQ(tokens().back(), "forward_TIME20");
  EXPECT_EQ(shell.windows_created("main"), 1);

  // Without a token the window is brought forward as before, with no token call.
  auto calls = shell.window_calls().size();
  shell.deliver_second_instance({"tarnwick-tray"}, "/");
  ASSERT_TRUE(shell.wait_for([&] { return shell.window_calls().size() >= calls + 3; }));
  EXPECT_EQ(shell.window_calls().back(), "focus:main");
  EXPECT_EQ(tokens().size(), 2u);
}

// A click on a notification opens the manager window, whatever the primary action would open, and
// presents it with the click's activation token.
TEST_F(Startup, NotificationClickOpensTheManagerWindow) {
  for (const char* mode : {"agent", "full"}) {
    write_text(settings(), std::string(R"({"autostartInitialized":true,"appMode":")") + mode + "\"}");
    TrayRun tray;
    ASSERT_TRUE(tray.start_and_set_up({"tarnwick-tray", "--hidden"}));
    FakeShell& shell = tray.shell();
    shell.click_notification("notice_TIME30");
    ASSERT_TRUE(shell.wait_for([&] {
      auto window = shell.window("main");
      return window && window->activation_tokens.size() == 1 && shell.window_calls().back() == "focus:main";
    })) << mode;
    EXPECT_EQ(shell.window("main")->window_spec.url, "index.html") << mode;
    EXPECT_EQ(shell.window("main")->activation_tokens, std::vector<std::string>{"notice_TIME30"});

    shell.click_notification();
    ASSERT_TRUE(shell.wait_for([&] { return shell.window_calls().size() >= 6; })) << mode;
    EXPECT_EQ(shell.windows_created("main"), 1) << mode;
    EXPECT_EQ(shell.window_calls().back(), "focus:main") << mode;
  }
}

}  // namespace
