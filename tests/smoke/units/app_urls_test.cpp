// The window program's URLs: our own files, the bridge's command names, window pages; the tray's
// XDG folders.
#include "bin/tarnwick-tray-window/app_urls.h"

#include <gtest/gtest.h>

#include "shell/gtk/xdg_paths.h"

namespace tw::shell::gtk {
namespace {

using window_program::app_path;
using window_program::app_url;
using window_program::ipc_command;
using std::nullopt;
using std::optional;
using std::string;

TEST(AppUrls, OwnFilesAreLookedUpByPathAloneAndOnlyOnOurOrigin) {
  struct Case {
    const char* uri;
    optional<string> path;
  };
  const Case cases[] = {
      {"tarnwick://localhost/index.html", "/index.html"},
      {"tarnwick://localhost/index.html#settings", "/index.html"},
      {"tarnwick://localhost/fonts/a.woff2?v=1#x", "/fonts/a.woff2"},
      {"tarnwick://localhost/?q#f", "/"},
      {"tarnwick://localhost", "/"},
      {"tarnwick://localhost#frag", "/"},
      {"tarnwick://localhost.example/index.html", nullopt},
      {"tarnwick://localhost:8080/index.html", nullopt},
      {"tarnwick://other/index.html", nullopt},
      {"http://localhost/index.html", nullopt},
      {"ipc://localhost/index.html", nullopt},
      {"", nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(app_path(c.uri), c.path) << c.uri;
}

TEST(AppUrls, BridgeCommandNamesAreOneDecodedSegment) {
  struct Case {
    const char* uri;
    optional<string> name;
  };
  const Case cases[] = {
      {"ipc://localhost/cli_spawn", "cli_spawn"},
      {"ipc://localhost/event.listen", "event.listen"},
      {"ipc://localhost/a%2Eb", "a.b"},
      {"ipc://localhost/x?y=1", "x"},
      {"ipc://localhost/", nullopt},
      {"ipc://localhost", nullopt},
      {"ipc://localhost/a/b", nullopt},
      {"ipc://localhost/a%2Fb", nullopt},
      {"ipc://localhost/a%00b", nullopt},
      {"ipc://localhost/%zz", nullopt},
      {"ipc://localhost/%4", nullopt},
      {"ipc://evil/x", nullopt},
      {"tarnwick://localhost/x", nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ipc_command(c.uri), c.name) << c.uri;
}

TEST(AppUrls, WindowPagesAreRelativeToOurOrigin) {
  EXPECT_EQ(app_url("index.html#signin"), "tarnwick://localhost/index.html#signin");
  EXPECT_EQ(app_url("/index.html"), "tarnwick://localhost/index.html");
  EXPECT_EQ(app_url(""), "tarnwick://localhost/");
}

TEST(XdgPaths, AbsoluteValuesWinRelativeOrEmptyOnesFallBackToTheHome) {
  struct Case {
    const char* value;
    optional<string> home;
    optional<string> expected;
  };
  const Case cases[] = {
      {"/x/config", "/h", "/x/config"},
      {"/x/config", nullopt, "/x/config"},
      {nullptr, "/h", "/h/.config"},
      {"", "/h", "/h/.config"},
      {"relative/config", "/h", "/h/.config"},
      {nullptr, nullopt, nullopt},
  };
  for (const auto& c : cases) {
    optional<std::filesystem::path> home;
    if (c.home) home = *c.home;
    auto got = xdg_base(c.value, home, ".config");
    optional<string> text;
    if (got) text = got->string();
    EXPECT_EQ(text, c.expected) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace tw::shell::gtk
