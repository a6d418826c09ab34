// The tray menu, icon and tooltip for each status, and the icon's own events.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <tuple>

#include "support/tray_harness.h"
#include "settings/tray_settings.h"
#include "tray/tray_icon.h"

namespace tw::test {
namespace {

using Lines = std::vector<std::string>;

struct MenuCase {
  const char* mode;  // appMode, or nullptr for none
  TrayStatus status;
  std::uint8_t alerts;
  bool updates_waiting;
  bool autostart;
  Lines expected;
};

TEST(TrayMenu, ItemsFollowStatusModeAlertsUpdatesAndAutostart) {
  const MenuCase cases[] = {
      {"agent", TrayStatus::online(3), kAlertsOn, false, false,
       {"status: Online \u2014 3 sessions (disabled)", "---", "open: Open Manager", "stop: Stop agent",
        "restart: Restart agent", "update: Check for updates", "---", "autostart: [ ] Launch at login",
        "alerts: [x] Claude session alerts", "---", "quit: Stop agent and quit"}},
      {"full", TrayStatus::stopped(), kAlertsUnknown, true, true,
       {"status: Agent stopped (disabled)", "---", "editor: Open Tarnwick", "open: Settings\u2026",
        "start: Start agent", "update: Update available\u2026", "---", "autostart: [x] Launch at login",
        "---", "quit: Quit Tarnwick Agent"}},
      {"full", TrayStatus::signed_out(), kAlertsOff, false, false,
       {"status: Not signed in (disabled)", "---", "open: Settings\u2026", "signin: Sign in\u2026",
        "update: Check for updates", "---", "autostart: [ ] Launch at login",
        "alerts: [ ] Claude session alerts", "---", "quit: Quit Tarnwick Agent"}},
      {nullptr, TrayStatus::local_only(), kAlertsOff, false, false,
       {"status: Running locally (phone access off) (disabled)", "---", "open: Open Manager",
        "phone: Turn on phone access", "update: Check for updates", "---",
        "autostart: [ ] Launch at login", "alerts: [ ] Claude session alerts", "---",
        "quit: Quit Tarnwick Agent"}},
      {"Full", TrayStatus::connecting(), kAlertsUnknown, false, false,
       {"status: Agent running \u2014 connecting\u2026 (disabled)", "---", "open: Open Manager",
        "stop: Stop agent", "restart: Restart agent", "update: Check for updates", "---",
        "autostart: [ ] Launch at login", "---", "quit: Stop agent and quit"}},
      {"full", TrayStatus::screen_shared(), kAlertsOn, true, false,
       {"status: \U0001F534 Screen shared to phone (disabled)", "---", "editor: Open Tarnwick",
        "open: Settings\u2026", "stop: Stop agent", "restart: Restart agent",
        "update: Update available\u2026", "---", "autostart: [ ] Launch at login",
        "alerts: [x] Claude session alerts", "---", "quit: Stop agent and quit"}},
  };
  for (const auto& c : cases) {
    TrayHarness tray;
    if (c.mode) write_tray_setting(tray.app, "appMode", c.mode);
    {
      auto& alerts = tray.app.state<Alerts>();
      std::lock_guard<std::mutex> guard(alerts.lock);
      alerts.value = c.alerts;
    }
    if (c.updates_waiting) {
      auto& pending = tray.app.state<Pending>();
      std::lock_guard<std::mutex> guard(pending.lock);
      pending.items.push_back({"app:1", "Tarnwick app 1 is available", ""});
    }
    tray.shell.set_autostart_enabled(c.autostart);

    auto menu = build_tray_menu(tray.app, c.status);
    ASSERT_TRUE(menu.ok());
    EXPECT_EQ(menu_lines(*menu), c.expected) << status_text(c.status);
  }
}

TEST(TrayMenu, UpdateTraySetsTooltipImageTemplateAndMenu) {
  TrayHarness tray;
  struct Case {
    TrayStatus status;
    TrayImage image;
  };
  const Case cases[] = {
      {TrayStatus::online(0), TrayImage::PromptSolid},
      {TrayStatus::online(1), TrayImage::Badge},
      {TrayStatus::screen_shared(), TrayImage::Badge},
      {TrayStatus::local_only(), TrayImage::PromptDimmed},
  };
  for (const auto& c : cases) {
    update_tray(tray.app, c.status);
    auto icon = tray.icon();
    EXPECT_EQ(icon.tooltip, "Tarnwick Agent \u2014 " + status_text(c.status));
    auto png = config::tray_png(c.image);
    EXPECT_TRUE(icon.image.png == std::vector<std::uint8_t>(png.begin(), png.end())) << icon.tooltip;
    EXPECT_EQ(icon.image.name, tray_icon_name(c.image)) << icon.tooltip;
    EXPECT_TRUE(icon.is_template);
    ASSERT_FALSE(icon.menu.items.empty());
    EXPECT_EQ(icon.menu.items[0].label, status_text(c.status));
  }
}

TEST(TrayMenu, ConcurrentRedrawsNeverMixAndTheLaterWinsWhole) {
  TrayHarness tray;
  std::mutex lock;
  std::condition_variable changed;
  bool first_held = false, second_done = false;
  thread_local bool first_redraw = false;
  // Holds the first redraw right after its first change until the second redraw is done.
  tray.shell.set_after_tray_change([&](const std::string&) {
    if (!first_redraw) return;
    first_redraw = false;
    std::unique_lock<std::mutex> held(lock);
    first_held = true;
    changed.notify_all();
    changed.wait_for(held, std::chrono::seconds(20), [&] { return second_done; });
  });
  std::thread first([&] {
    first_redraw = true;
    update_tray(tray.app, TrayStatus::online(1));
  });
  {
    std::unique_lock<std::mutex> held(lock);
    ASSERT_TRUE(changed.wait_for(held, std::chrono::seconds(20), [&] { return first_held; }));
  }
  update_tray(tray.app, TrayStatus::stopped());
  {
    std::lock_guard<std::mutex> held(lock);
    second_done = true;
    changed.notify_all();
  }
  first.join();

  auto icon = tray.icon();
  EXPECT_EQ(icon.tooltip, tray_tooltip(TrayStatus::stopped()));
  EXPECT_TRUE(icon.image.png == tray_icon_image(TrayStatus::stopped()).png);
  ASSERT_FALSE(icon.menu.items.empty());
  EXPECT_EQ(icon.menu.items[0].label, status_text(TrayStatus::stopped()));
}

TEST(TrayMenu, EmbeddedImagesAreDistinctPngs) {
  auto solid = tray_icon_image(TrayStatus::online(0)).png;
  auto dimmed = tray_icon_image(TrayStatus::stopped()).png;
  auto badge = tray_icon_image(TrayStatus::online(1)).png;
  EXPECT_NE(solid, dimmed);
  EXPECT_NE(solid, badge);
  EXPECT_NE(dimmed, badge);
}

TEST(TrayMenu, UpdateTrayWithoutTheIconDoesNothing) {
  TempHome home;
  FakeShell shell;
  ManualClock clock;
  App app(shell, clock, {"tarnwick-tray"});
  // No managed state either: nothing may be looked up before the icon check.
  update_tray(app, TrayStatus::online(2));
  EXPECT_FALSE(shell.tray(kTrayIconId));
}

TEST(TrayMenu, OnlyAReleasedLeftClickOpensThePrimaryWindow) {
  using Event = shell::TrayIconEvent;
  TrayHarness tray;
  const Event ignored[] = {
      {Event::Kind::Click, shell::MouseButton::Left, shell::ButtonState::Down},
      {Event::Kind::Click, shell::MouseButton::Right, shell::ButtonState::Up},
      {Event::Kind::Click, shell::MouseButton::Middle, shell::ButtonState::Up},
      {Event::Kind::DoubleClick, shell::MouseButton::Left, shell::ButtonState::Up},
      {Event::Kind::Enter, shell::MouseButton::Left, shell::ButtonState::Up},
      {Event::Kind::Move, shell::MouseButton::Left, shell::ButtonState::Up},
      {Event::Kind::Leave, shell::MouseButton::Left, shell::ButtonState::Up},
  };
  for (const auto& event : ignored) tray.shell.send_icon_event(kTrayIconId, event);
  tray.shell.pump();
  // The window would open on a thread of its own: give a wrong open the time to show.
  EXPECT_FALSE(wait_until([&] { return tray.shell.window_open("main"); }, std::chrono::milliseconds(300)));
  tray.shell.send_icon_event(kTrayIconId, {Event::Kind::Click, shell::MouseButton::Left,
                                           shell::ButtonState::Up});
  ASSERT_TRUE(tray.pump_until([&] { return tray.shell.window_open("main"); }));
  EXPECT_EQ(tray.shell.windows_created("main"), 1);
}

// The menu showing makes the manager window ready, as "Open Manager" would open it, and opens
// nothing; with the window open there is nothing to make ready.
TEST(TrayMenu, AMenuShownMakesTheManagerWindowReadyAsItWouldOpen) {
  using Event = shell::TrayIconEvent;
  TrayHarness tray;
  tray.shell.send_icon_event(kTrayIconId, {Event::Kind::MenuOpened});
  ASSERT_TRUE(tray.pump_until([&] { return !tray.shell.windows_prepared().empty(); }));
  EXPECT_FALSE(tray.shell.window_open("main"));

  tray.shell.click_menu(kTrayIconId, "open");
  ASSERT_TRUE(tray.pump_until([&] { return tray.shell.window_open("main"); }));
  const shell::WindowSpec prepared = tray.shell.windows_prepared().front();
  const shell::WindowSpec opened = tray.shell.window("main")->window_spec;
  EXPECT_EQ(std::tie(prepared.label, prepared.url, prepared.title, prepared.width,
                     prepared.height, prepared.min_width, prepared.min_height),
            std::tie(opened.label, opened.url, opened.title, opened.width, opened.height,
                     opened.min_width, opened.min_height));

  tray.shell.send_icon_event(kTrayIconId, {Event::Kind::MenuOpened});
  tray.shell.pump();
  EXPECT_FALSE(wait_until([&] { return tray.shell.windows_prepared().size() > 1; },
                          std::chrono::milliseconds(300)));
  EXPECT_EQ(tray.shell.windows_created("main"), 1);
}

}  // namespace
}  // namespace tw::test
