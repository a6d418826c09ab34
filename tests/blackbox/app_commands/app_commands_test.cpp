// The page's commands on the tray itself: launch at login, the app mode, the editor's failure,
// the agent's log, the folder dialog and removing the installed copy.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app_commands/app_commands.h"
#include "editor/editor_launcher.h"
#include "support/tray_harness.h"
#include "tray/tray_icon.h"
#include "windows/manager_window.h"

namespace tw::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class AppCommands : public ::testing::Test {
 protected:
  // The reply as JSON text, or the error text.
  static std::string shown(const Result<json>& reply) {
    return reply ? reply->dump() : reply.error();
  }
  bool menu_has(const std::string& line) {
    auto lines = tray.menu();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  TrayHarness tray;
};

TEST_F(AppCommands, LaunchAtLoginAsksTheServiceEveryTimeAndRedrawsOnSuccess) {
  EXPECT_EQ(shown(autostart_get_command(tray.app)), "false");
  tray.shell.set_autostart_enabled(true);
  EXPECT_EQ(shown(autostart_get_command(tray.app)), "true");
  tray.shell.set_failure(FakeOp::AutostartQuery, "no autostart folder");
  EXPECT_EQ(shown(autostart_get_command(tray.app)), "false");
  tray.shell.set_failure(FakeOp::AutostartQuery, std::nullopt);

  // Already on, switched on again: the service is still asked, and the menu redrawn.
  auto changes = tray.tray_changes();
  EXPECT_EQ(shown(autostart_set_command(tray.app, true)), "null");
  EXPECT_EQ(tray.shell.autostart_enable_calls(), 1);
  EXPECT_GT(tray.tray_changes(), changes);
  EXPECT_TRUE(menu_has("autostart: [x] Launch at login"));

  changes = tray.tray_changes();
  tray.shell.set_failure(FakeOp::AutostartDisable, "read-only folder");
  EXPECT_EQ(shown(autostart_set_command(tray.app, false)), "read-only folder");
  EXPECT_EQ(tray.tray_changes(), changes);
  tray.shell.set_failure(FakeOp::AutostartDisable, std::nullopt);
  EXPECT_EQ(shown(autostart_set_command(tray.app, false)), "null");
  EXPECT_TRUE(menu_has("autostart: [ ] Launch at login"));
}

TEST_F(AppCommands, AppModeIsExactlyAgentOrFull) {
  fs::path store = tray.home().app_data_dir() / "tray.json";
  EXPECT_EQ(shown(app_mode_get_command(tray.app)), "null");
  const std::string stored = "{ \"appMode\" : \"agent\",\n  \"other\": [1, 2] }\n";
  write_text(store, stored);
  EXPECT_EQ(shown(app_mode_get_command(tray.app)), "\"agent\"");

  auto changes = tray.tray_changes();
  for (const std::string mode : {"Agent", "FULL", "full ", " agent", "", "agent\n", "none"}) {
    EXPECT_EQ(shown(app_mode_set_command(tray.app, mode)), "unknown mode " + mode);
    EXPECT_EQ(read_text(store), stored) << "bad mode " << json(mode).dump();
  }
  EXPECT_EQ(tray.tray_changes(), changes);

  EXPECT_FALSE(menu_has("editor: Open Tarnwick"));
  EXPECT_EQ(shown(app_mode_set_command(tray.app, "full")), "null");
  EXPECT_EQ(read_text(store), R"({"appMode":"full","other":[1,2]})");
  EXPECT_EQ(shown(app_mode_get_command(tray.app)), "\"full\"");
  EXPECT_TRUE(menu_has("editor: Open Tarnwick"));
}

TEST_F(AppCommands, EditorErrorIsReadWithoutClearing) {
  EXPECT_EQ(shown(editor_error_command()), "null");
  write_text(tray.home().agent_dir() / "agent.json", R"({"deviceId":"standin-device"})");
  launch_desktop_editor(tray.app);  // the agent is not running
  const std::string expected =
      json("Tarnwick isn't running on this computer. Start it, then try again.").dump();
  EXPECT_EQ(shown(editor_error_command()), expected);
  EXPECT_EQ(shown(editor_error_command()), expected);
}

TEST_F(AppCommands, LogFileTailStartsAtAWholeLine) {
  fs::path log = tray.home().agent_dir() / "daemon.log";
  auto read = [] { return read_log_file_command().value().get<std::string>(); };
  EXPECT_EQ(read(), "") << "no log yet";

  std::string tail_part(65536 - 11, 'b');
  struct Case {
    const char* name;
    std::string file;
    std::string expected;
  };
  const std::string exact = "first\n" + std::string(65536 - 6, 'x');
  const std::string lines = "0123456789\n" + tail_part;  // 65536 bytes, a line feed near the start
  std::vector<Case> cases = {
      {"exactly 64 KiB: whole", exact, exact},
      {"one byte more: cut through the first line feed", "z" + lines, tail_part},
      {"read begins at a line's start: that line goes too", "z\n" + lines, tail_part},
      {"no line feed in the tail: kept whole", std::string(70000, 'n'), std::string(65536, 'n')},
      {"invalid UTF-8 replaced", "ok \xff\xfe\n", "ok \xEF\xBF\xBD\xEF\xBF\xBD\n"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    write_text(log, c.file);
    EXPECT_EQ(read(), c.expected) << c.name;
  }
  // Nothing in its place may hold up the main thread or fill memory.
  fs::remove(log);
  fs::create_directories(log);
  EXPECT_EQ(read(), "") << "a folder";
  fs::remove(log);
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  EXPECT_EQ(read(), "") << "a FIFO without a writer";
  fs::remove(log);
  fs::create_symlink("/dev/zero", log);
  EXPECT_EQ(read(), "") << "an endless device";
}

TEST_F(AppCommands, FolderDialogStartsOnlyAtAnExistingFolder) {
  fs::path folder = tray.home().home() / "projects";
  fs::create_directories(folder);
  write_text(tray.home().home() / "notes.txt", "x");
  fs::create_symlink(folder, tray.home().home() / "link-to-projects");
  struct Case {
    std::optional<std::string> start;
    std::optional<std::string> opened_at;
  };
  std::vector<Case> cases = {
      {folder.string(), folder.string()},
      {(tray.home().home() / "link-to-projects").string(),
       (tray.home().home() / "link-to-projects").string()},
      {(tray.home().home() / "notes.txt").string(), std::nullopt},
      {(tray.home().home() / "missing").string(), std::nullopt},
      {std::string(), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(pick_folder_command(tray.app, c.start)), "null") << "cancelled";
    EXPECT_EQ(tray.shell.pick_folder_calls().back().start, c.opened_at) << c.start.value_or("none");
    EXPECT_EQ(tray.shell.pick_folder_calls().back().parent_label, "");
  }
}

TEST_F(AppCommands, FolderDialogAnswersAreTextAndTheManagerIsItsParent) {
  show_manager_window(tray.app, std::nullopt);
  tray.shell.script_pick_folder(std::optional<std::string>("/home/me/my projects"));
  tray.shell.script_pick_folder(std::optional<std::string>("/home/me/caf\xe9"));
  tray.shell.script_pick_folder(fail("the dialog could not open"));
  EXPECT_EQ(shown(pick_folder_command(tray.app, std::nullopt)), "\"/home/me/my projects\"");
  EXPECT_EQ(shown(pick_folder_command(tray.app, std::nullopt)), "\"/home/me/caf\xEF\xBF\xBD\"");
  EXPECT_EQ(shown(pick_folder_command(tray.app, std::nullopt)), "the dialog could not open");
  EXPECT_EQ(tray.shell.pick_folder_calls().back().parent_label, kManagerWindowLabel);
}

class RemoveApp : public AppCommands {
 protected:
  // A bundle with the usual inner layout; returns the program file's path.
  fs::path make_bundle(const fs::path& bundle) {
    write_text(bundle / "Contents" / "MacOS" / "tarnwick-tray", "program", 0755);
    write_text(bundle / "Contents" / "Resources" / "icon.png", "png");
    write_text(bundle / "Contents" / "Info.plist", "plist");
    return bundle / "Contents" / "MacOS" / "tarnwick-tray";
  }
  fs::path home() const { return tray.home().home(); }
};

TEST_F(RemoveApp, InstalledCopyInTheHomeApplicationsFolderIsRemoved) {
  fs::path bundle = home() / "Applications" / "Tarnwick.app";
  fs::path program = make_bundle(bundle);
  // A link inside the bundle to a folder outside it: the link goes, the folder stays.
  write_text(home() / "keep" / "precious.txt", "mine");
  fs::create_symlink(home() / "keep", bundle / "Contents" / "Resources" / "shared");
  write_text(home() / "Applications" / "Other.app" / "x", "other");
  tray.shell.set_autostart_enabled(true);

  EXPECT_EQ(shown(remove_app_at(tray.app, program)), "null");
  EXPECT_FALSE(fs::exists(fs::symlink_status(bundle)));
  EXPECT_EQ(read_text(home() / "keep" / "precious.txt"), "mine");
  EXPECT_TRUE(fs::exists(home() / "Applications" / "Other.app" / "x"));
  EXPECT_FALSE(tray.shell.autostart_enabled());
}

TEST_F(RemoveApp, ThePlaceIsComparedComponentByComponent) {
  ScopedEnv home_with_slash("HOME", home().string() + "//");
  fs::path program = make_bundle(home() / "Applications" / "Tarnwick.app");
  std::string spelled = program.string();
  spelled.replace(spelled.find("/Applications/"), 14, "//Applications///");
  EXPECT_EQ(shown(remove_app_at(tray.app, fs::path(spelled))), "null");
  EXPECT_FALSE(fs::exists(home() / "Applications" / "Tarnwick.app"));
}

// Refused, and nothing of the copy is touched, but launch at login is switched off first: after the
// uninstall dialog nothing starts the tray again to put the agent back.
TEST_F(RemoveApp, AnyOtherCopyIsRefusedWithLaunchAtLoginOff) {
  std::vector<fs::path> bundles = {
      home() / "Downloads" / "Tarnwick.app",
      home() / "Applications" / "Tarnwick Copy.app",
      home() / "Applications" / "tarnwick.app",
      home() / "Applications" / "Sub" / "Tarnwick.app",
      home() / "applications" / "Tarnwick.app",
  };
  auto refused_with_launch_at_login_off = [this](const std::optional<fs::path>& program) {
    tray.shell.set_autostart_enabled(true);
    EXPECT_EQ(shown(remove_app_at(tray.app, program)), kRemoveRefused);
    EXPECT_FALSE(tray.shell.autostart_enabled());
  };
  for (const auto& bundle : bundles) {
    SCOPED_TRACE(bundle);
    fs::path program = make_bundle(bundle);
    refused_with_launch_at_login_off(program);
    EXPECT_TRUE(fs::exists(program));
  }
  // A program file placed directly in the folder, paths too short, and no path at all.
  for (const auto& program : std::vector<std::optional<fs::path>>{
           home() / "Applications" / "Tarnwick.app" / "tarnwick-tray", fs::path("/Tarnwick.app/x/y"),
           fs::path("/x/y"), fs::path("Applications/Tarnwick.app/Contents/MacOS/tarnwick-tray"),
           std::nullopt}) {
    SCOPED_TRACE(program ? program->string() : "none");
    refused_with_launch_at_login_off(program);
  }
  {
    ScopedEnv no_home("HOME", std::nullopt);  // the user database's home is not the test's
    fs::path program = make_bundle(home() / "Applications" / "Tarnwick.app");
    refused_with_launch_at_login_off(program);
    EXPECT_TRUE(fs::exists(program));
  }
  // This test program itself is no installed copy. The menu's check follows.
  tray.shell.set_autostart_enabled(true);
  refresh_tray(tray.app);
  ASSERT_TRUE(menu_has("autostart: [x] Launch at login"));
  EXPECT_EQ(shown(remove_app_command(tray.app)), kRemoveRefused);
  EXPECT_FALSE(tray.shell.autostart_enabled());
  EXPECT_TRUE(menu_has("autostart: [ ] Launch at login"));

  // Switching off that fails does not change the refusal.
  tray.shell.set_autostart_enabled(true);
  tray.shell.set_failure(FakeOp::AutostartDisable, "read-only folder");
  EXPECT_EQ(shown(remove_app_command(tray.app)), kRemoveRefused);
}

}  // namespace
}  // namespace tw::test
