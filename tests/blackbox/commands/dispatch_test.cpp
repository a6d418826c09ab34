// The command table: names, argument decoding, and that nothing runs for a call it rejects.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "blackbox/commands/command_harness.h"
#include "links/key_pages.h"
#include "links/link_commands.h"

namespace tw::test {
namespace {

using nlohmann::json;

TEST(Dispatch, TheCommandsOfThePage) {
  const std::vector<std::string_view> expected = {
      "api",           "local_status",  "cli",          "cli_spawn",     "open_url",
      "open_web_editor", "open_editor", "autostart_get", "autostart_set", "app_mode_get",
      "app_mode_set",  "editor_error",  "read_log_file", "remove_app",    "pick_folder"};
  std::vector<std::string_view> names;
  for (const auto& command : command_table()) {
    names.push_back(command.name);
    // Each row's sample is what the tests call it with: its own decoder takes it.
    auto sample = json::parse(command.sample_args, nullptr, false);
    ASSERT_TRUE(sample.is_object()) << command.name;
    if (command.check_args) {
      EXPECT_TRUE(command.check_args(std::string(command.name), sample)) << command.name;
    } else {
      EXPECT_EQ(sample, json::object()) << command.name;
    }
  }
  EXPECT_EQ(names, expected);
}

TEST(Dispatch, NamesAreMatchedExactly) {
  CommandHarness h;
  for (const char* name : {"API", "Api", "api ", "apix", "local-status", ""}) {
    auto reply = h.call(name);
    ASSERT_TRUE(reply->error()) << name;
    EXPECT_EQ(*reply->error(), std::string("command ") + name + " not found");
  }
}

TEST(Dispatch, DecodingRejectionsNameTheKeyAndRunNothing) {
  CommandHarness h;
  ASSERT_TRUE(h.agent().start());
  h.agent().clear_log();
  struct Case {
    const char* command;
    json args;
    const char* key;
  };
  const Case cases[] = {
      {"api", json::object(), "method"},
      {"api", {{"path", "/api/state"}}, "method"},
      {"api", {{"method", 1}, {"path", "/api/state"}}, "method"},
      {"api", {{"method", "POST"}}, "path"},
      {"api", {{"method", "POST"}, {"path", nullptr}}, "path"},
      {"cli", json::object(), "args"},
      {"cli", {{"args", "status --json"}}, "args"},
      {"cli", {{"args", {"status", 1}}}, "args"},
      {"cli_spawn", {{"args", {"login", nullptr}}}, "args"},
      {"open_url", {{"url", json::array()}}, "url"},
      {"autostart_set", {{"enabled", "true"}}, "enabled"},
      {"autostart_set", json::object(), "enabled"},
      {"app_mode_set", {{"mode", nullptr}}, "mode"},
      {"pick_folder", {{"start", 5}}, "start"},
  };
  for (const auto& c : cases) {
    auto reply = h.call(c.command, c.args);
    ASSERT_TRUE(reply->error()) << c.command << " " << c.args;
    EXPECT_NE(reply->error()->find(c.command), std::string::npos) << *reply->error();
    EXPECT_NE(reply->error()->find(c.key), std::string::npos) << *reply->error();
  }
  EXPECT_TRUE(h.agent().log().empty());
  EXPECT_FALSE(h.woken());
  EXPECT_EQ(h.shell.autostart_enable_calls() + h.shell.autostart_disable_calls(), 0);
  EXPECT_TRUE(h.shell.pick_folder_calls().empty());
  EXPECT_TRUE(h.events().empty());
}

TEST(Dispatch, UnknownKeysAreIgnoredAndNullOptionalsAreNone) {
  CommandHarness h;
  auto ran = h.call("cli", {{"args", {"status", "--json"}}, {"extra", {1, 2}}, {"Args", 3}});
  ASSERT_TRUE(ran->value()) << ran->error().value_or("");
  EXPECT_EQ((*ran->value())["code"], 0);
  auto down = h.call("api", {{"method", "GET"}, {"path", "/api/state"}, {"body", nullptr}});
  EXPECT_EQ(down->error(), "daemon-down");
}

// The activation token of the click that made a link command goes with the link to the desktop.
TEST(Dispatch, ALinkCommandHandsOnItsActivationToken) {
  CommandHarness h;
  const json key_page = {{"url", std::string(kKeyPageUrls.front())}};
  for (std::string_view name : kLinkCommands) {
    SCOPED_TRACE(name);
    const std::string token = std::string(name) + "-click_TIME42";
    auto reply = h.shell.invoke(std::string(name), name == "open_url" ? key_page : json::object(),
                                "main", token);
    ASSERT_TRUE(h.shell.pump_until([&] { return reply->answered(); }));
    EXPECT_EQ(reply->value(), json(nullptr));
    EXPECT_EQ(h.shell.opened_url_tokens().back(), token);
    bool in_table = false;
    for (const auto& command : command_table()) in_table = in_table || command.name == name;
    EXPECT_TRUE(in_table);
  }
}

}  // namespace
}  // namespace tw::test
