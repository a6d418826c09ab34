// cli and cli_spawn: replies, streamed lines and their order, exit codes, remembered links.

#include <gtest/gtest.h>

#include "blackbox/commands/command_harness.h"
#include "links/cli_urls.h"

namespace tw::test {
namespace {

using nlohmann::json;

// The events of one spawned child, once its cli-exit has arrived.
std::vector<std::pair<std::string, json>> spawn_and_wait(CommandHarness& h, const json& args,
                                                         std::size_t exits = 1) {
  std::size_t before = h.events().size();
  auto reply = h.call("cli_spawn", {{"args", args}});
  EXPECT_EQ(reply->value(), json(nullptr)) << reply->error().value_or("");
  auto count_exits = [&] {
    std::size_t n = 0;
    auto all = h.events();
    for (std::size_t i = before; i < all.size(); ++i) n += all[i].first == "cli-exit" ? 1 : 0;
    return n;
  };
  EXPECT_TRUE(wait_until([&] { return count_exits() >= exits; }));
  auto all = h.events();
  return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
}

std::vector<std::string> lines_of(const std::vector<std::pair<std::string, json>>& events,
                                  const std::string& stream) {
  std::vector<std::string> lines;
  for (const auto& [name, payload] : events) {
    if (name == "cli-output" && payload["stream"] == stream) lines.push_back(payload["line"]);
  }
  return lines;
}

TEST(CliStream, LinesAreSplitTrimmedAndMadeValid) {
  CommandHarness h;
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"partial last line", "a\nb", {"a", "b"}},
      {"CRLF and trailing blanks", "one\r\ntwo \t\r\n", {"one", "two"}},
      {"blank lines", "\n   \nx\n", {"", "", "x"}},
      {"leading blanks kept", "  indented\n", {"  indented"}},
      {"invalid UTF-8", "bad \xff\xfe end\n\xe2\x82\n", {"bad \xef\xbf\xbd\xef\xbf\xbd end", "\xef\xbf\xbd"}},
      {"Unicode white space at the end", "x\xe2\x80\x83\xc2\xa0\n", {"x"}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    // Base64 keeps every byte as written.
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (std::size_t i = 0; i < c.bytes.size(); i += 3) {
      unsigned v = static_cast<unsigned char>(c.bytes[i]) << 16;
      if (i + 1 < c.bytes.size()) v |= static_cast<unsigned char>(c.bytes[i + 1]) << 8;
      if (i + 2 < c.bytes.size()) v |= static_cast<unsigned char>(c.bytes[i + 2]);
      encoded += kAlphabet[(v >> 18) & 63];
      encoded += kAlphabet[(v >> 12) & 63];
      encoded += i + 1 < c.bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
      encoded += i + 2 < c.bytes.size() ? kAlphabet[v & 63] : '=';
    }
    h.agent().set_command("login", {{"stdoutBase64", encoded}, {"stderr", "e\n"}});
    auto events = spawn_and_wait(h, {"login"});
    EXPECT_EQ(lines_of(events, "stdout"), c.lines) << c.name;
    EXPECT_EQ(lines_of(events, "stderr"), std::vector<std::string>{"e"}) << c.name;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().first, "cli-exit") << c.name;
  }
}

TEST(CliStream, ExitCodesAndOrder) {
  CommandHarness h;
  struct Case {
    json entry;
    int code;
  };
  const Case cases[] = {
      {{{"stdout", "x\n"}, {"exit", 3}}, 3},
      {{{"stdout", "x\n"}, {"signal", "SIGKILL"}}, -1},
      {{{"stdout", "x\n"}, {"signal", "SIGTERM"}}, -1},
      {{{"stdout", "x\n"}}, 0},
  };
  for (const auto& c : cases) {
    h.agent().set_command("login", c.entry);
    h.woken();
    auto events = spawn_and_wait(h, {"login"});
    ASSERT_EQ(events.size(), 2u) << c.entry;
    EXPECT_EQ(events[1], std::make_pair(std::string("cli-exit"), json({{"code", c.code}})));
    EXPECT_TRUE(wait_until([&] { return h.woken(); }));
  }
}

TEST(CliStream, ExitWaitsForADescendantHoldingTheOutput) {
  CommandHarness h;
  h.agent().set_command("login", {{"stdout", "parent\n"}, {"holdOutputMs", 600}});
  auto events = spawn_and_wait(h, {"login"});
  EXPECT_EQ(lines_of(events, "stdout"), (std::vector<std::string>{"parent", "grandchild done"}));
  EXPECT_EQ(events.back().first, "cli-exit");
}

TEST(CliStream, AChildsExitNeverWaitsOnAnotherChild) {
  CommandHarness h;
  // The first child's descendant holds its pipes for a long while; the second child's exit is
  // sent while the first is still streaming.
  h.agent().set_command("login", {{"stdout", "slow\n"}, {"holdOutputMs", 8000}});
  EXPECT_EQ(h.call("cli_spawn", {{"args", {"login"}}})->value(), json(nullptr));
  ASSERT_TRUE(wait_until([&] { return lines_of(h.events(), "stdout").size() == 1; }));
  h.agent().set_command("logout", {{"stdout", "quick\n"}});
  auto events = spawn_and_wait(h, {"logout"});
  EXPECT_EQ(lines_of(h.events(), "stdout"), (std::vector<std::string>{"slow", "quick"}));
  EXPECT_EQ(events.back().first, "cli-exit");
  EXPECT_TRUE(wait_until([&] { return h.events().size() == 5; }, std::chrono::seconds(30)));
  EXPECT_EQ(lines_of(h.events(), "stdout").back(), "grandchild done");
  EXPECT_EQ(h.events().back().first, "cli-exit");
}

TEST(CliStream, RefusedOrMissingCommandLinesStartNothing) {
  CommandHarness h;
  auto refused = h.call("cli_spawn", {{"args", {"rm", "-rf", "/"}}});
  EXPECT_EQ(refused->error(), "That command isn't one Tarnwick runs from here.");
  {
    ScopedEnv node("TARNWICK_NODE", (h.home().home() / "no-node").string());
    EXPECT_EQ(h.call("cli_spawn", {{"args", {"login"}}})->error(), "No such file or directory");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(h.events().empty());
  EXPECT_TRUE(h.agent().commands().empty());
}

TEST(CliStream, PrintedLinksAreRememberedAsWholeTokens) {
  CommandHarness h;
  h.agent().set_command(
      "login", {{"stdout",
                 "Open https://cli-links.test/a?b=1. now\n"
                 "HTTPS://cli-links.test/upper (http://cli-links.test/paren)\n"
                 "tab\thttp://cli-links.test/t\xe2\x80\x83next\n"}});
  spawn_and_wait(h, {"login"});
  EXPECT_TRUE(cli_link_printed("https://cli-links.test/a?b=1."));
  EXPECT_FALSE(cli_link_printed("https://cli-links.test/a?b=1"));
  EXPECT_FALSE(cli_link_printed("HTTPS://cli-links.test/upper"));
  EXPECT_FALSE(cli_link_printed("http://cli-links.test/paren)"));
  EXPECT_TRUE(cli_link_printed("http://cli-links.test/t"));
}

TEST(Cli, RepliesWithTheOutputAndWakesThePoll) {
  CommandHarness h;
  h.agent().set_command("doctor", {{"stdout", " out \n"}, {"stderr", "\xff" "err"}, {"exit", 1}});
  auto reply = h.call("cli", {{"args", {"doctor", "--json"}}});
  EXPECT_EQ(reply->value(),
            json({{"code", 1}, {"stdout", " out \n"}, {"stderr", "\xef\xbf\xbd" "err"}}));
  EXPECT_TRUE(h.woken());

  ScopedEnv node("TARNWICK_NODE", (h.home().home() / "no-node").string());
  EXPECT_EQ(h.call("cli", {{"args", {"status", "--json"}}})->error(), "No such file or directory");
  EXPECT_TRUE(h.woken());
  EXPECT_EQ(h.call("cli", {{"args", {"status"}}})->error(),
            "That command isn't one Tarnwick runs from here.");
}

TEST(Cli, TwoCallsRunSideBySide) {
  CommandHarness h;
  h.agent().set_command("status", {{"delayMs", 3000}, {"stdout", "s"}});
  h.agent().set_command("doctor", {{"stdout", "d"}});
  auto slow = h.shell.invoke("cli", {{"args", {"status", "--json"}}});
  auto quick = h.shell.invoke("cli", {{"args", {"doctor", "--json"}}});
  h.shell.pump_until([&] { return quick->answered(); });
  EXPECT_FALSE(slow->answered());
  EXPECT_EQ((*quick->value())["stdout"], "d");
  EXPECT_TRUE(h.woken());
  h.shell.pump_until([&] { return slow->answered(); });
  EXPECT_EQ((*slow->value())["stdout"], "s");
  EXPECT_TRUE(h.woken());
}

}  // namespace
}  // namespace tw::test
