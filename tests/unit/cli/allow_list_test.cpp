// The agent command line's allow-list: exactly the listed commands, their paths, names and JSON.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/agent_cli.h"

namespace tw {
namespace {

struct Case {
  std::vector<std::string> args;
  bool accepted;
};

std::string show(const std::vector<std::string>& args) {
  std::string out = "[";
  for (const auto& arg : args) {
    if (out.size() > 1) out += ", ";
    out += '"';
    out += arg.substr(0, 40);
    out += '"';
  }
  return out + "] (" + std::to_string(args.size()) + " args)";
}

TEST(CliAllowList, AcceptsExactlyTheListedCommands) {
  const Case cases[] = {
      {{"login"}, true},
      {{"logout"}, true},
      {{"unlink"}, true},
      {{"update"}, true},
      {{"desktop-helper"}, true},
      {{"status", "--json"}, true},
      {{"doctor", "--json"}, true},
      {{"ai", "get"}, true},
      {{"ide", "--json"}, true},
      {{"ide", "--download"}, true},
      {{"ide", "--update"}, true},
      {{"e2e", "fingerprint"}, true},
      {{"daemon", "start"}, true},
      {{"daemon", "stop"}, true},
      {{"alerts", "on"}, true},
      {{"alerts", "off"}, true},
      {{"alerts", "status"}, true},
      {{"service", "install"}, true},
      {{"service", "uninstall"}, true},
      {{"uninstall", "--yes"}, true},
      {{"uninstall", "--keep-data"}, true},
      {{}, false},
      {{"status"}, false},                        // needs its --json
      {{"login", "--json"}, false},               // a known word with a stray second one
      {{"daemon", "restart"}, false},             // a restart is two runs
      {{"DAEMON", "start"}, false},
      {{"daemon", "Start"}, false},
      {{"daemon", "start", "now"}, false},
      {{"setup"}, false},
      {{"status", "--json", "x", "y"}, false},
      {{"ai", "set", "{}", "extra"}, false},
      {{"ai"}, false},
      {{"ide", "--import"}, false},               // the value is missing
      {{"ai", "get", "{}"}, false},
      {{" status", "--json"}, false},
      {{"status", "--json "}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(CliAllowList::accepts(c.args), c.accepted) << show(c.args);
}

TEST(CliAllowList, ChecksThePathOrNameValue) {
  const Case cases[] = {
      {{"ide", "--settings", "/Users/me/.config/editor"}, true},
      {{"ide", "--import", "Editor Name"}, true},
      {{"ide", "--settings", "caf\xC3\xA9"}, true},         // é
      {{"ide", "--settings", "x"}, true},
      {{"ide", "--settings", std::string(1024, 'a')}, true},
      {{"ide", "--settings", std::string(1022, 'a') + "\xC3\xA9"}, true},  // 1024 bytes
      {{"ide", "--settings", std::string(1025, 'a')}, false},
      {{"ide", "--settings", std::string(1023, 'a') + "\xC3\xA9"}, false},  // 1025 bytes
      {{"ide", "--settings", ""}, false},
      {{"ide", "--settings", "-rf"}, false},
      {{"ide", "--settings", "--json"}, false},
      {{"ide", "--import", "a\tb"}, false},
      {{"ide", "--import", "a\nb"}, false},
      {{"ide", "--import", "a\x7F"}, false},
      {{"ide", "--import", "a\xC2\x85"}, false},            // U+0085
      {{"ide", "--import", "a\xC2\x9F"}, false},            // U+009F
      {{"ide", "--import", "a\xC2\xA0"}, true},             // U+00A0 is no control character
      {{"ide", "--import", "a\xFF"}, false},                // not UTF-8 at all
      {{"ide", "--import", "a-b"}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(CliAllowList::accepts(c.args), c.accepted) << show(c.args);
}

TEST(CliAllowList, ChecksTheJsonTextValue) {
  const Case cases[] = {
      {{"ai", "set", ""}, true},
      {{"ai", "set", "{\"provider\":\"x\"}"}, true},
      {{"ai", "validate", "{\n  \"a\": 1\n}\t"}, true},     // line breaks and tabs pass
      {{"ai", "set", std::string(8192, ' ')}, true},
      {{"ai", "set", std::string(8193, ' ')}, false},
      {{"ai", "set", "-{}"}, false},
      {{"ai", "validate", "--help"}, false},
      {{"ai", "set", " -x"}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(CliAllowList::accepts(c.args), c.accepted) << show(c.args);
}

}  // namespace
}  // namespace tw
