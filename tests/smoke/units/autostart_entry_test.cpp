// The launch-at-login desktop entry: its Exec line, when it counts as enabled, writing, removing.
#include "shell/gtk/autostart_entry.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>

#include "support/temp_home.h"

namespace tw::shell::gtk {
namespace {

namespace fs = std::filesystem;

// What a desktop reads back from the entry: the key file's string unescaping, '%%' as a
// literal '%', then the shell-like splitting of the Exec line.
std::optional<std::vector<std::string>> parsed_exec(const std::string& entry) {
  GKeyFile* file = g_key_file_new();
  std::optional<std::vector<std::string>> argv;
  if (g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr)) {
      std::string line;
      for (const char* p = exec; *p != '\0'; ++p) {
        line += *p;
        if (p[0] == '%' && p[1] == '%') ++p;
      }
      g_free(exec);
      gchar** words = nullptr;
      if (g_shell_parse_argv(line.c_str(), nullptr, &words, nullptr)) {
        argv.emplace();
        for (gchar** w = words; *w != nullptr; ++w) argv->emplace_back(*w);
        g_strfreev(words);
      }
    }
  }
  g_key_file_free(file);
  return argv;
}

TEST(AutostartEntry, ExecLineReadsBackAsTheSameArguments) {
  const std::vector<std::string> arguments = {
      "--hidden", "", "two words", "quote\"d", "back\\slash", "dollar$HOME", "back`tick",
      "field%u", "100%", "new\nline", "tab\there", "semi;colon", "~tilde", "hash#",
      "'single'", "\xc3\xa9t\xc3\xa9", "a=b",
  };
  for (const char* executable : {"/usr/bin/tarnwick-tray", "/opt/My Apps/tar$wick 100%/tray"}) {
    std::string entry = autostart_entry("Tarnwick", executable, arguments);
    std::vector<std::string> expected = {executable};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(parsed_exec(entry), expected) << entry;
  }
}

TEST(AutostartEntry, PlainArgumentsStayUnquoted) {
  std::string entry = autostart_entry("Tarnwick", "/usr/bin/tarnwick-tray", {"--hidden"});
  EXPECT_NE(entry.find("\nExec=/usr/bin/tarnwick-tray --hidden\n"), std::string::npos) << entry;
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_EQ(quote_exec_argument("a b"), "\"a b\"");
  EXPECT_EQ(quote_exec_argument("50%"), "50%%");
}

TEST(AutostartEntry, AnEntryIsEnabledUnlessHiddenOrSwitchedOff) {
  struct Case {
    const char* text;
    bool enabled;
  };
  const Case cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=x\n", true},
      {"[Desktop Entry]\nExec=x\nHidden=true\n", false},
      {"[Desktop Entry]\nExec=x\nHidden=false\n", true},
      {"[Desktop Entry]\nExec=x\nHidden=yes please\n", true},
      {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=true\nHidden=true\n", false},
      {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=0\n", false},
      {"[Other]\nHidden=true\nX-GNOME-Autostart-enabled=false\n", true},
      {"not a key file at all", true},
      {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(entry_text_is_enabled(c.text), c.enabled) << c.text;
}

TEST(AutostartEntry, EnableWritesOurExecutableAndDisableRemovesTheEntry) {
  tw::test::TempHome home;
  AutostartEntry autostart("dev.tarnwick.tray", "Tarnwick", {"--hidden"});
  fs::path file = home.config_home() / "autostart" / "dev.tarnwick.tray.desktop";
  ASSERT_EQ(autostart.path().value(), file);

  EXPECT_FALSE(autostart.is_enabled().value());
  ASSERT_TRUE(autostart.enable().ok());
  auto text = tw::test::read_text(file);
  ASSERT_TRUE(text);
  std::vector<std::string> expected = {fs::read_symlink("/proc/self/exe").string(), "--hidden"};
  EXPECT_EQ(parsed_exec(*text), expected);
  EXPECT_TRUE(autostart.is_enabled().value());

  tw::test::write_text(file, *text + "Hidden=true\n");
  EXPECT_FALSE(autostart.is_enabled().value());

  // The desktop's own settings switch the entry off this way; enabling makes it count again.
  std::string switched_off = *text;
  auto key = switched_off.find("X-GNOME-Autostart-enabled=true");
  ASSERT_NE(key, std::string::npos);
  switched_off.replace(key, 30, "X-GNOME-Autostart-enabled=false");
  tw::test::write_text(file, switched_off);
  EXPECT_FALSE(autostart.is_enabled().value());
  ASSERT_TRUE(autostart.enable().ok());
  EXPECT_TRUE(autostart.is_enabled().value());
  EXPECT_EQ(tw::test::read_text(file), text);

  ASSERT_TRUE(autostart.disable().ok());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(autostart.is_enabled().value());
  EXPECT_TRUE(autostart.disable().ok());
}

}  // namespace
}  // namespace tw::shell::gtk
