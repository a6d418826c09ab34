// tray.json: what reads as empty, the byte order mark, how it is written, the app mode's values.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "settings/tray_settings.h"
#include "support/fake_shell.h"
#include "support/hostile_files.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;
using nlohmann::json;
using tw::test::read_text;
using tw::test::TempHome;
using tw::test::write_text;

namespace {

class TraySettings : public ::testing::Test {
 protected:
  fs::path file() const { return home.app_data_dir() / "tray.json"; }

  TempHome home;
  tw::test::FakeShell shell;
  tw::SteadyClock clock;
  tw::App app{shell, clock, {"tarnwick-tray"}};
};

TEST_F(TraySettings, ReadsAnythingButAnObjectAsEmpty) {
  EXPECT_EQ(tw::read_tray_settings(app), json::object()) << "no file";
  for (const char* text : {"", "[1,2]", "\"appMode\"", "42", "true", "null", "{\"appMode\":",
                           "{\"a\":1} trailing", "\xff\xfe", "\xEF\xBB\xBF",
                           "\xEF\xBB\xBF\xEF\xBB\xBF{\"a\":1}", " \xEF\xBB\xBF{\"a\":1}"}) {
    write_text(file(), text);
    EXPECT_EQ(tw::read_tray_settings(app), json::object()) << text;
  }
  write_text(file(), "{ \"appMode\" : \"full\", \"x\": [1] }\n");
  EXPECT_EQ(tw::read_tray_settings(app), json::parse(R"({"appMode":"full","x":[1]})"));
}

TEST_F(TraySettings, AByteOrderMarkBeforeTheObjectIsSkippedAndNotWrittenBack) {
  write_text(file(), "\xEF\xBB\xBF{\"appMode\":\"agent\",\"autostartInitialized\":true}");
  EXPECT_EQ(tw::read_tray_settings(app),
            json::parse(R"({"appMode":"agent","autostartInitialized":true})"));
  EXPECT_EQ(tw::app_mode(app), "agent");
  tw::write_tray_setting(app, "x", 1);
  EXPECT_EQ(read_text(file()), R"({"appMode":"agent","autostartInitialized":true,"x":1})");
}

TEST_F(TraySettings, TooDeepOrNulHoldingFilesReadAsEmptyAndAreReplaced) {
  using namespace std::string_literals;
  const std::string deep = std::string(50000, '[') + std::string(50000, ']');
  for (const std::string& text :
       {"{\"appMode\":\"full\",\"x\":" + deep + "}", "{\"appMode\":\"full\"}\0junk["s}) {
    write_text(file(), text);
    EXPECT_EQ(tw::read_tray_settings(app), json::object());
    tw::write_tray_setting(app, "appMode", "agent");
    EXPECT_EQ(read_text(file()), R"({"appMode":"agent"})");
  }
}

TEST_F(TraySettings, AnythingButASmallRegularFileReadsAsEmpty) {
  for (const auto& kind : tw::testing::hostile_files()) {
    kind.make(file());
    EXPECT_EQ(tw::read_tray_settings(app), json::object()) << kind.name;
  }
}

TEST_F(TraySettings, WritesCompactSortedAndKeepsOtherKeys) {
  write_text(file(), R"({"zeta": {"deep": [1, "two"]}, "Alpha": 0.5})");
  tw::write_tray_setting(app, "appMode", "agent");
  EXPECT_EQ(read_text(file()), R"({"Alpha":0.5,"appMode":"agent","zeta":{"deep":[1,"two"]}})");
  tw::write_tray_setting(app, "appMode", nullptr);
  EXPECT_EQ(read_text(file()), R"({"Alpha":0.5,"appMode":null,"zeta":{"deep":[1,"two"]}})");
}

TEST_F(TraySettings, FirstWriteCreatesTheFolders) {
  fs::remove_all(home.data_home());
  tw::write_tray_setting(app, "autostartInitialized", true);
  tw::write_tray_setting(app, "appMode", nullptr);
  EXPECT_EQ(read_text(file()), R"({"appMode":null,"autostartInitialized":true})");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(home.app_data_dir())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"tray.json"}) << "no temporary file left behind";
}

TEST_F(TraySettings, NonObjectFileIsReplacedByTheWrittenKey) {
  for (const char* text : {"[\"appMode\"]", "\"full\"", "{broken"}) {
    write_text(file(), text);
    tw::write_tray_setting(app, "appMode", "full");
    EXPECT_EQ(read_text(file()), R"({"appMode":"full"})") << text;
  }
}

TEST_F(TraySettings, FailedWriteIsSilentAndLeavesTheOldFile) {
  write_text(file(), R"({"appMode":"agent"})");
  ::chmod(home.app_data_dir().c_str(), 0500);
  tw::write_tray_setting(app, "appMode", "full");
  ::chmod(home.app_data_dir().c_str(), 0700);
  if (::geteuid() != 0) {
    EXPECT_EQ(read_text(file()), R"({"appMode":"agent"})");
  }

  // A file where the folder should be: nothing can be written, nothing is reported.
  fs::remove_all(home.app_data_dir());
  write_text(home.app_data_dir(), "");
  tw::write_tray_setting(app, "appMode", "full");
  EXPECT_EQ(tw::read_tray_settings(app), json::object());
}

TEST_F(TraySettings, NoLocationReadsEmptyAndWritesNothing) {
  shell.set_app_data_dir(std::nullopt);
  tw::write_tray_setting(app, "appMode", "agent");
  EXPECT_EQ(tw::read_tray_settings(app), json::object());
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(TraySettings, AppModeIsExactlyAgentOrFull) {
  struct Case {
    const char* stored;
    std::optional<std::string> mode;
  };
  for (const Case& c : {Case{nullptr, std::nullopt}, Case{R"("agent")", "agent"},
                        Case{R"("full")", "full"}, Case{R"("Full")", std::nullopt},
                        Case{R"(" full")", std::nullopt}, Case{R"("agent ")", std::nullopt},
                        Case{R"("desktop")", std::nullopt}, Case{"null", std::nullopt},
                        Case{"1", std::nullopt}, Case{"[\"full\"]", std::nullopt}}) {
    if (c.stored) {
      write_text(file(), std::string(R"({"appMode":)") + c.stored + "}");
    } else {
      fs::remove(file());
    }
    EXPECT_EQ(tw::app_mode(app), c.mode) << (c.stored ? c.stored : "no file");
  }
}

}  // namespace
