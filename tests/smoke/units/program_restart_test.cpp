// What a tray replaced on disk hands the new program: its arguments, and the window it was asked
// for, read back whole (or not at all).
#include "shell/gtk/program_restart.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tw::shell::gtk {
namespace {

TEST(ProgramRestart, TheNewTrayStartsAsAtLoginWithTheArgumentsItHad) {
  const std::vector<std::string> quiet{"--hidden"};
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {{"/usr/bin/tarnwick-tray"}, {"--hidden"}},
      {{"/usr/bin/tarnwick-tray", "--hidden"}, {"--hidden"}},
      {{"/usr/bin/tarnwick-tray", "--verbose"}, {"--verbose", "--hidden"}},
      {{}, {"--hidden"}},
  };
  for (const Case& c : cases) EXPECT_EQ(restart_arguments(c.argv, quiet), c.arguments);
}

TEST(ProgramRestart, TheWindowAskedForComesThroughTheEnvironmentOnce) {
  const WindowSpec window{"main", "index.html#signin", "Tarnwick Agent", 900, 620, 420, 460};
  {
    tw::test::ScopedEnv handed(kRestartWindowVariable, encode_restart_window(window));
    auto got = take_restart_window();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->label, window.label);
    EXPECT_EQ(got->url, window.url);
    EXPECT_EQ(got->title, window.title);
    EXPECT_EQ(got->width, 900);
    EXPECT_EQ(got->min_height, 460);
    EXPECT_EQ(std::getenv(kRestartWindowVariable), nullptr) << "left for the programs it starts";
  }
  EXPECT_FALSE(take_restart_window());
  for (const char* broken : {"", "not json", "[]", R"({"url":"index.html"})",
                             R"({"label":"","url":"index.html"})", R"({"label":"main"})"}) {
    EXPECT_FALSE(decode_restart_window(broken)) << broken;
  }
}

}  // namespace
}  // namespace tw::shell::gtk
