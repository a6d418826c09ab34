// The launch-at-login desktop entry: its Exec line, when it counts as enabled, writing, removing,
// and which copy it starts after each start's check; where a copy finds its window program.
#include "shell/gtk/autostart_entry.h"

#include "shell/gtk/program_files.h"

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
    std::string entry = autostart_entry("Tarnwick", "dev.tarnwick.tray", executable, arguments);
    std::vector<std::string> expected = {executable};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(parsed_exec(entry), expected) << entry;
  }
}

TEST(AutostartEntry, PlainArgumentsStayUnquoted) {
  std::string entry =
      autostart_entry("Tarnwick", "dev.tarnwick.tray", "/usr/bin/tarnwick-tray", {"--hidden"});
  EXPECT_NE(entry.find("\nExec=/usr/bin/tarnwick-tray --hidden\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nTryExec=/usr/bin/tarnwick-tray\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=dev.tarnwick.tray\n"), std::string::npos) << entry;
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
      {"[Desktop Entry]\nExec=x\nX-MATE-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nExec=x\nX-MATE-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=true\nX-MATE-Autostart-enabled=false\n",
       false},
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

// Copies of the tray laid out as the install and the build leave them, in a temporary folder.
class Copies {
 public:
  Copies() : root_(home_.home() / "copies") {}

  // bin/tarnwick-tray with its window program where an installed prefix keeps it.
  fs::path installed(const std::string& prefix) {
    fs::path tray = root_ / prefix / "bin" / "tarnwick-tray";
    program(tray);
    program(installed_window_program(tray));
    return tray;
  }
  // tarnwick-tray with its window program beside it.
  fs::path build_tree(const std::string& folder) {
    fs::path tray = root_ / folder / "tarnwick-tray";
    program(tray);
    program(tray.parent_path() / kWindowProgramFile);
    return tray;
  }
  fs::path gone(const std::string& folder) { return root_ / folder / "bin" / "tarnwick-tray"; }

  fs::path entry_file() const {
    return home_.config_home() / "autostart" / "dev.tarnwick.tray.desktop";
  }
  AutostartEntry entry_of(const fs::path& program) const {
    return AutostartEntry("dev.tarnwick.tray", "Tarnwick", {"--hidden"}, program);
  }

 private:
  static void program(const fs::path& path) { tw::test::write_text(path, "#!/bin/sh\n", 0755); }

  tw::test::TempHome home_;
  fs::path root_;
};

TEST(AutostartEntry, TheWindowProgramIsBesideTheTrayOrWhereTheInstallPutsIt) {
  Copies copies;
  fs::path built = copies.build_tree("build");
  EXPECT_EQ(window_program_of(built), built.parent_path() / kWindowProgramFile);
  EXPECT_TRUE(is_build_tree_copy(built));
  fs::path installed = copies.installed("prefix");
  EXPECT_EQ(installed_window_program(installed),
            installed.parent_path().parent_path() / TARNWICK_INSTALLED_WINDOW_PROGRAM_DIR /
                kWindowProgramFile);
  EXPECT_EQ(window_program_of(installed), installed_window_program(installed));
  EXPECT_FALSE(is_build_tree_copy(installed));
  EXPECT_EQ(window_program_of(copies.gone("nowhere")), std::nullopt);
}

TEST(AutostartEntry, EachStartKeepsAnEnabledEntryOnAProgramThatIsThere) {
  Copies copies;
  const fs::path installed = copies.installed("usr");
  const fs::path other = copies.installed("home/.local");
  const fs::path built = copies.build_tree("src/build");
  const fs::path gone = copies.gone("old");
  auto entry = [&](const fs::path& program, const std::string& extra = "") {
    return autostart_entry("Tarnwick", "dev.tarnwick.tray", program, {"--hidden"}) + extra;
  };
  const std::string users_keys = "# started late on purpose\nX-GNOME-Autostart-Delay=10\n";
  struct Case {
    const char* what;
    fs::path self;      // the copy that starts
    std::string entry;  // empty: no entry at all
    bool rewritten;     // to start `self`
    fs::path starts;    // what the entry starts afterwards; empty: there is no entry
    bool enabled;       // afterwards
    std::string after = {};  // the text afterwards, when rewritten; empty: entry(self)
  };
  const Case cases[] = {
      {"a program that is gone is replaced", installed, entry(gone), true, installed, true},
      {"so is an entry without a program", installed, "[Desktop Entry]\nType=Application\n",
       true, installed, true},
      {"and a bare name on no PATH folder, in place", installed,
       "[Desktop Entry]\nName=Mine\nExec=tarnwick-tray-that-is-nowhere -x\nTerminal=true\n", true,
       installed, true,
       // Its own keys where they were; the keys our entry has and it lacked come last.
       "[Desktop Entry]\nName=Mine\nExec=" + installed.string() + " --hidden\n" +
           "Terminal=true\nType=Application\nIcon=dev.tarnwick.tray\nTryExec=" +
           installed.string() + "\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n"},
      {"a re-pointed entry keeps the user's keys and comments", installed,
       entry(gone, users_keys + "Name[de]=Tarnwick-Agent\n"), true, installed, true,
       entry(installed, users_keys + "Name[de]=Tarnwick-Agent\n")},
      {"another installed copy is left alone", installed, entry(other), false, other, true},
      {"a build tree gives way to an installed copy", installed, entry(built), true, installed,
       true},
      {"an installed copy is kept from a build tree", built, entry(installed), false, installed,
       true},
      {"a build tree takes over from a program that is gone", built, entry(gone), true, built,
       true},
      {"an entry of our own stays", installed, entry(installed, "X-Mine=1\n"), false, installed,
       true},
      {"off by Hidden stays off", installed, entry(gone, "Hidden=true\n"), false, gone, false},
      {"off by the desktop's switch stays off", installed,
       "[Desktop Entry]\nExec=" + gone.string() + "\nX-GNOME-Autostart-enabled=false\n", false,
       gone, false},
      {"off by MATE's switch stays off", installed,
       "[Desktop Entry]\nExec=" + gone.string() + "\nX-MATE-Autostart-enabled=false\n", false,
       gone, false},
      {"no entry is made", installed, "", false, fs::path(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(copies.entry_file());
    if (!c.entry.empty()) tw::test::write_text(copies.entry_file(), c.entry);
    AutostartEntry autostart = copies.entry_of(c.self);
    EXPECT_EQ(autostart.keep_current().value(), c.rewritten);
    auto text = tw::test::read_text(copies.entry_file());
    if (c.starts.empty()) {
      EXPECT_FALSE(text);
    } else {
      ASSERT_TRUE(text);
      EXPECT_EQ(entry_program(*text), c.starts);
      EXPECT_EQ(*text, !c.rewritten ? c.entry : c.after.empty() ? entry(c.self) : c.after);
    }
    EXPECT_EQ(autostart.is_enabled().value(), c.enabled);
  }
}

TEST(AutostartEntry, AnEntryWhoseProgramIsGoneIsNotOn) {
  Copies copies;
  const fs::path installed = copies.installed("usr");
  AutostartEntry autostart = copies.entry_of(installed);
  ASSERT_TRUE(autostart.enable().ok());
  EXPECT_TRUE(autostart.is_enabled().value());
  fs::remove(installed);  // the package removed, the build folder cleaned
  EXPECT_FALSE(autostart.is_enabled().value());
  // Another copy's check puts it back on, starting that copy.
  AutostartEntry other = copies.entry_of(copies.installed("opt"));
  EXPECT_TRUE(other.keep_current().value());
  EXPECT_TRUE(other.is_enabled().value());
  EXPECT_TRUE(autostart.is_enabled().value());
}

}  // namespace
}  // namespace tw::shell::gtk
