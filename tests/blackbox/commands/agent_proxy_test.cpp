// api and local_status against the stand-in agent: replies, the AI fallback while the agent is
// down, and when the status poll is woken.

#include <gtest/gtest.h>

#include "blackbox/commands/command_harness.h"

namespace tw::test {
namespace {

using nlohmann::json;

json api(CommandHarness& h, const std::string& method, const std::string& path,
         std::optional<json> body = std::nullopt, std::string* error = nullptr) {
  json args = {{"method", method}, {"path", path}};
  if (body) args["body"] = *body;
  auto reply = h.call("api", args);
  if (error) *error = reply->error().value_or("");
  return reply->value().value_or(json("<rejected>"));
}

std::vector<json> cli_argvs(StandinAgent& agent) {
  std::vector<json> argvs;
  for (const auto& entry : agent.commands()) argvs.push_back(entry["argv"]);
  return argvs;
}

TEST(AgentProxy, RunningAgentRepliesAndWritesWakeThePoll) {
  CommandHarness h;
  ASSERT_TRUE(h.agent().start());
  h.agent().set_path("GET /api/state", {{"body", {{"local", true}, {"n", 7}}}});
  EXPECT_EQ(api(h, "GET", "/api/state"), json({{"local", true}, {"n", 7}}));
  EXPECT_FALSE(h.woken());

  h.agent().clear_log();
  EXPECT_EQ(api(h, "POST", "/api/ai", json{{"provider", "x"}}).is_object(), true);
  EXPECT_TRUE(h.woken());
  auto requests = h.agent().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(json::parse(requests[0]["body"].get<std::string>()), json({{"provider", "x"}}));

  std::string error;
  h.agent().set_path("POST /api/fails", {{"status", 500}, {"body", {{"error", "boom"}}}});
  api(h, "POST", "/api/fails", json::object(), &error);
  EXPECT_EQ(error, "boom");
  EXPECT_FALSE(h.woken());
  api(h, "GET", "/etc/passwd", std::nullopt, &error);
  EXPECT_EQ(error, "bad path /etc/passwd");
}

TEST(AgentProxy, FallbackTableWhileTheAgentIsDown) {
  CommandHarness h;
  struct Case {
    const char* method;
    const char* path;
    std::optional<json> body;
    json argv;  // the command line run, or null for none
  };
  const Case cases[] = {
      {"GET", "/api/state", std::nullopt, nullptr},
      {"GET", "/api/ai", std::nullopt, {"ai", "get"}},
      {"POST", "/api/ai", std::nullopt, {"ai", "set", "{}"}},
      {"POST", "/api/ai", json{{"z", 1}, {"a", {{"y", true}, {"b", "t x"}}}},
       {"ai", "set", R"({"a":{"b":"t x","y":true},"z":1})"}},
      {"POST", "/api/ai/validate", json{{"k", "v"}}, {"ai", "validate", R"({"k":"v"})"}},
      {"POST", "/api/ai/", std::nullopt, nullptr},
      {"POST", "/api/ai?x=1", std::nullopt, nullptr},
      {"post", "/api/ai", std::nullopt, nullptr},
      {"GET", "/api/AI", std::nullopt, nullptr},
      {"GET", "/api/ai/validate", std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    h.agent().clear_log();
    std::string error;
    json value = api(h, c.method, c.path, c.body, &error);
    auto argvs = cli_argvs(h.agent());
    if (c.argv.is_null()) {
      EXPECT_EQ(error, "daemon-down") << c.method << " " << c.path;
      EXPECT_TRUE(argvs.empty()) << c.method << " " << c.path;
    } else {
      EXPECT_TRUE(error.empty()) << c.method << " " << c.path << ": " << error;
      EXPECT_TRUE(value.is_object()) << value;
      ASSERT_EQ(argvs.size(), 1u) << c.method << " " << c.path;
      EXPECT_EQ(argvs[0], c.argv);
    }
  }
}

TEST(AgentProxy, FallbackOutputRules) {
  CommandHarness h;
  struct Case {
    const char* method;
    const char* path;
    json command;  // the scenario entry of the command line
    std::optional<json> value;
    const char* error;
  };
  const Case cases[] = {
      {"POST", "/api/ai", {{"stdout", " {\"ok\":1}\n"}}, json{{"ok", 1}}, ""},
      {"POST", "/api/ai", {{"stdout", "{\"ok\":1} x"}}, std::nullopt, "daemon-down"},
      {"POST", "/api/ai", {{"stderr", "bad key\n"}, {"exit", 1}}, std::nullopt, "bad key"},
      {"POST", "/api/ai", {{"stderr", " \n\t"}, {"exit", 1}}, std::nullopt, ""},
      {"POST", "/api/ai", {{"exit", 1}}, std::nullopt, "daemon-down"},
      {"POST", "/api/ai/validate", {{"stderr", "no\n"}, {"signal", "SIGKILL"}}, std::nullopt,
       "no"},
      {"GET", "/api/ai", {{"stdout", "[1]"}}, json{1}, ""},
      {"GET", "/api/ai", {{"stdout", "{}"}, {"stderr", "why"}, {"exit", 2}}, std::nullopt,
       "daemon-down"},
      {"GET", "/api/ai", {{"stdout", ""}}, std::nullopt, "daemon-down"},
  };
  for (const auto& c : cases) {
    h.agent().set_scenario({{"commands", {{std::string("ai ") + (std::string(c.method) == "GET" ? "get" : std::string(c.path) == "/api/ai" ? "set" : "validate"), c.command}}}});
    std::string error;
    json value = api(h, c.method, c.path, std::nullopt, &error);
    if (c.value) {
      EXPECT_EQ(value, *c.value) << c.command;
      EXPECT_TRUE(error.empty()) << c.command << ": " << error;
    } else {
      EXPECT_EQ(error, c.error) << c.command;
    }
  }
}

TEST(AgentProxy, FallbackCommandLineFailuresAreDaemonDown) {
  CommandHarness h;
  ScopedEnv node("TARNWICK_NODE", (h.home().home() / "no-node").string());
  std::string error;
  api(h, "GET", "/api/ai", std::nullopt, &error);
  EXPECT_EQ(error, "daemon-down");
  // A value the allow-list refuses (over 8192 bytes) is never run.
  api(h, "POST", "/api/ai", json{{"k", std::string(9000, 'x')}}, &error);
  EXPECT_EQ(error, "daemon-down");
  EXPECT_FALSE(h.woken());
}

TEST(AgentProxy, LocalStatusReadsTheIdentityAndAsksTheAgent) {
  CommandHarness h;
  auto status = [&] {
    auto reply = h.call("local_status");
    return reply->value().value_or(json());
  };
  EXPECT_EQ(status(), json({{"loggedIn", false},
                            {"deviceId", nullptr},
                            {"webOrigin", nullptr},
                            {"daemonRunning", false}}));
  struct Case {
    const char* api_url;
    json origin;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/some/path?q=1#f", "http://127.0.0.1:8080"},
      {"https://Example.TEST:443/x", "https://example.test"},
      {"https://example.test:8443", "https://example.test:8443"},
      {"file:///tmp/x", "null"},
      {"not a url", nullptr},
  };
  for (const auto& c : cases) {
    write_text(h.home().agent_dir() / "agent.json",
               json({{"deviceId", "dev-1"}, {"apiUrl", c.api_url}}).dump());
    json got = status();
    EXPECT_EQ(got["webOrigin"], c.origin) << c.api_url;
    EXPECT_EQ(got["loggedIn"], true);
    EXPECT_EQ(got["deviceId"], "dev-1");
  }
  ASSERT_TRUE(h.agent().start());
  EXPECT_EQ(status()["daemonRunning"], true);
  h.agent().set_path("GET /api/state", {{"status", 503}});
  EXPECT_EQ(status()["daemonRunning"], false);
  EXPECT_FALSE(h.woken());
}

}  // namespace
}  // namespace tw::test
