#include "support/tray_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "actions/tray_actions.h"
#include "common/files.h"
#include "tray/tray_icon.h"

namespace tw::test {

std::vector<std::string> menu_lines(const shell::Menu& menu) {
  std::vector<std::string> lines;
  for (const auto& item : menu.items) {
    switch (item.kind) {
      case shell::MenuItemKind::Separator: lines.push_back("---"); break;
      case shell::MenuItemKind::Check:
        lines.push_back(item.id + ": " + (item.checked ? "[x] " : "[ ] ") + item.label +
                        (item.enabled ? "" : " (disabled)"));
        break;
      case shell::MenuItemKind::Plain:
        lines.push_back(item.id + ": " + item.label + (item.enabled ? "" : " (disabled)"));
        break;
    }
  }
  return lines;
}

struct KeptAlive {
  FakeShell shell;
  ManualClock clock;
  App app{shell, clock, {"tarnwick-tray"}};
};

namespace {

// Reachable to the end of the process, never destroyed.
KeptAlive& kept_alive() {
  static std::mutex lock;
  static auto* all = new std::vector<KeptAlive*>();
  std::lock_guard<std::mutex> guard(lock);
  all->push_back(new KeptAlive());
  return *all->back();
}

}  // namespace

bool children_settle(std::chrono::milliseconds quiet, std::chrono::seconds deadline) {
  const std::string script = StandinAgent::script().string();
  // Threads and children come and go while this reads, so every read may fail; a failed one
  // counts as nothing there.
  auto child_running = [&script] {
    std::error_code error;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end;
         !error && task != end; task.increment(error)) {
      auto children = files::read_file(task->path() / "children");
      if (!children.ok()) continue;
      std::istringstream pids(*children);
      std::string pid;
      while (pids >> pid) {
        auto arguments = files::read_file("/proc/" + pid + "/cmdline");
        if (arguments.ok() && arguments->find(script) != std::string::npos) return true;
      }
    }
    return false;
  };
  const auto end = std::chrono::steady_clock::now() + deadline;
  auto calm_since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < end) {
    if (child_running()) calm_since = std::chrono::steady_clock::now();
    if (std::chrono::steady_clock::now() - calm_since >= quiet) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TrayHarness::TrayHarness() : TrayHarness(kept_alive()) {}

TrayHarness::~TrayHarness() {
  EXPECT_TRUE(children_settle(std::chrono::milliseconds(200), std::chrono::seconds(60)))
      << "a command line of the agent still ran a minute after the test";
}

TrayHarness::TrayHarness(KeptAlive& kept)
    : agent_(home_.home()),
      cli_entry_("TARNWICK_CLI_ENTRY", StandinAgent::script().string()),
      shell(kept.shell),
      clock(kept.clock),
      app(kept.app) {
  app.manage(std::make_shared<Current>());
  app.manage(std::make_shared<Alerts>());
  app.manage(std::make_shared<Pending>());
  app.manage(std::make_shared<PollWake>(PollWake{wake}));

  auto stopped = TrayStatus::stopped();
  auto menu = build_tray_menu(app, stopped);
  EXPECT_TRUE(menu.ok());
  shell::TrayIcon icon{kTrayIconId, tray_icon_image(stopped), true, "Tarnwick Agent", *menu};
  auto created = shell.create_tray(
      icon, [this](const std::string& id) { handle_tray_menu_event(app, id); },
      [this](const shell::TrayIconEvent& event) { handle_tray_icon_event(app, event); });
  EXPECT_TRUE(created.ok()) << created.error();
}

shell::TrayIcon TrayHarness::icon() const {
  auto tray = shell.tray(kTrayIconId);
  return tray ? tray->icon : shell::TrayIcon{};
}

std::size_t TrayHarness::tray_changes() const {
  auto tray = shell.tray(kTrayIconId);
  return tray ? tray->history.size() - 1 : 0;
}

bool TrayHarness::woken() { return wake->wait_for(std::chrono::milliseconds(0)); }

bool TrayHarness::pump_until(const std::function<bool()>& condition) {
  return shell.pump_until(condition);
}

std::uint8_t TrayHarness::alerts() const {
  auto& alerts = app.state<Alerts>();
  std::lock_guard<std::mutex> guard(alerts.lock);
  return alerts.value;
}

TrayStatus TrayHarness::current() const {
  auto& current = app.state<Current>();
  std::lock_guard<std::mutex> guard(current.lock);
  return current.status;
}

}  // namespace tw::test
