// agent_request against the stand-in agent: what reaches the agent, and the text of every way
// the exchange can go wrong.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/agent_client.h"
#include "proc/child_process.h"
#include "support/loopback_server.h"
#include "support/standin_agent.h"
#include "support/temp_home.h"

namespace tw {
namespace {

using nlohmann::json;
using tw::testing::closed_port;

const std::string kNoAnswer =
    "The agent is running but didn't answer within 5s (busy or restarting). Retrying\u2026";

std::string dump(const json& v) { return v.dump(); }

// The pid of a process that has ended and been reaped.
std::int64_t ended_pid() {
  proc::SpawnSpec launch;
  launch.program = "/bin/true";
  launch.stdout_mode = proc::Stdio::Null;
  launch.stderr_mode = proc::Stdio::Null;
  auto child = proc::spawn(launch);
  EXPECT_TRUE(child.ok());
  proc::wait_for_exit(child->pid);
  return child->pid;
}

class AgentClient : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::StandinAgent::node().empty()) GTEST_SKIP() << "no node";
    agent_.emplace(home_.home());
  }
  void start() { ASSERT_TRUE(agent_->start()); }
  void write_control(const json& control) { test::write_text(home_.agent_dir() / "control.json", dump(control)); }
  json live_control() const { return *agent_->control(); }

  test::TempHome home_;
  std::optional<test::StandinAgent> agent_;
};

TEST_F(AgentClient, NoControlFileIsDaemonDownWithoutAConnection) {
  auto r = agent_request("GET", "/api/state", std::nullopt);
  EXPECT_EQ(r.error(), "daemon-down");
  auto lower = agent_request("get", "/api/state", std::nullopt);
  EXPECT_EQ(lower.error(), "daemon-down");
}

TEST_F(AgentClient, ControlFilesThatCannotReachTheAgent) {
  start();
  json live = live_control();
  const std::string port = dump(live["port"]), token = dump(live["token"]);
  const std::string with = "{\"port\":" + port + ",\"token\":" + token;
  struct Case {
    const char* what;
    std::string text;
    bool fails_before_method;  // refused while reading the file or testing the pid
  };
  const Case cases[] = {
      {"ended pid", with + ",\"pid\":" + std::to_string(ended_pid()) + "}", true},
      {"pid 0", with + ",\"pid\":0}", true},
      {"negative pid", with + ",\"pid\":-5}", true},
      {"pid above 32 bits", with + ",\"pid\":2147483648}", true},
      {"two-element array", "[" + port + "," + token + "]", true},
      {"port twice", with + ",\"port\":" + port + "}", true},
      {"refused port", "{\"port\":" + std::to_string(closed_port()) + ",\"token\":" + token + "}", false},
      {"port 0", "{\"port\":0,\"token\":" + token + "}", false},
  };
  for (const auto& c : cases) {
    test::write_text(home_.agent_dir() / "control.json", c.text);
    EXPECT_EQ(agent_request("GET", "/api/state", std::nullopt).error(), "daemon-down") << c.what;
    EXPECT_EQ(agent_request("PUT", "/api/state", std::nullopt).error(),
              c.fails_before_method ? "daemon-down" : "unsupported method PUT")
        << c.what;
  }
  EXPECT_TRUE(agent_->requests().empty()) << "a refused control file still reached the agent";
  write_control(live);
}

TEST_F(AgentClient, ControlFileFormsThatReachTheAgent) {
  start();
  json live = live_control();
  const json forms[] = {
      live,
      {{"port", live["port"]}, {"token", live["token"]}},                 // no pid: no liveness test
      {{"port", live["port"]}, {"token", live["token"]}, {"pid", nullptr}},
      {{"port", live["port"]}, {"token", live["token"]}, {"pid", 1}},     // alive, maybe another user's
      {{"port", live["port"]}, {"token", live["token"]}, {"extra", {{"port", "x"}}}},
      json::array({live["port"], live["token"], nullptr}),
  };
  for (const auto& form : forms) {
    write_control(form);
    auto r = agent_request("GET", "/api/state", std::nullopt);
    ASSERT_TRUE(r.ok()) << dump(form) << ": " << r.error();
    EXPECT_TRUE(r->is_object());
  }
  write_control(live);
}

TEST_F(AgentClient, RepliesBecomeValuesOrTexts) {
  start();
  struct Case {
    json entry;
    std::optional<json> value;  // expected value, or the error text below
    std::string error;
  };
  const std::string big(11 * 1024 * 1024, 'x');
  const Case cases[] = {
      {{{"status", 500}, {"body", {{"error", "boom"}}}}, {}, "boom"},
      {{{"status", 400}, {"body", {{"error", " spaced "}, {"more", 1}}}}, {}, " spaced "},
      {{{"status", 500}, {"body", {{"error", ""}}}}, {}, R"(HTTP 500: {"error":""})"},
      {{{"status", 500}, {"body", {{"error", 5}}}}, {}, R"(HTTP 500: {"error":5})"},
      {{{"status", 502}, {"body", json::array({1})}}, {}, "HTTP 502: [1]"},
      {{{"status", 503}, {"bodyText", "  busy now \n"}}, {}, "HTTP 503: busy now"},
      {{{"status", 404}}, {}, "HTTP 404"},
      {{{"status", 404}, {"bodyText", " \r\n\t"}}, {}, "HTTP 404"},
      {{{"status", 500}, {"bodyText", "x"}, {"repeat", big.size()}}, {}, "HTTP 500"},
      {{{"status", 500}, {"bodyTextBase64", "/w=="}}, {}, "HTTP 500"},
      {{{"status", 500}, {"bodyTextBase64", "77u/eyJlcnJvciI6IngifQ=="}}, {},  // BOM first
       "HTTP 500: \uFEFF{\"error\":\"x\"}"},
      {{{"status", 200}}, json(nullptr), ""},
      {{{"status", 204}}, json(nullptr), ""},
      {{{"status", 200}, {"bodyText", " \n\t "}}, json(nullptr), ""},
      {{{"status", 200}, {"bodyText", " {\"a\":[1,\"\u00e9\"]}\n"}}, json{{"a", {1, "\u00e9"}}}, ""},
      {{{"status", 201}, {"body", "text"}}, json("text"), ""},
      {{{"status", 302}, {"headers", {{"Location", "/api/elsewhere"}}}}, json(nullptr), ""},
      {{{"status", 200}, {"bodyText", "x"}, {"repeat", big.size()}}, json(nullptr), ""},
      {{{"status", 200}, {"bodyTextBase64", "Ins="}}, {}, "parse error"},  // "{"
      {{{"status", 200}, {"bodyTextBase64", "/w=="}}, json(nullptr), ""},  // not UTF-8
      {{{"status", 200}, {"bodyText", "not json"}}, {}, "parse error"},
      {{{"status", 200}, {"bodyTextBase64", "77u/e30="}}, {}, "parse error"},  // BOM, then {}
  };
  for (const auto& c : cases) {
    agent_->set_path("GET /api/case", c.entry);
    auto r = agent_request("GET", "/api/case", std::nullopt);
    if (c.value) {
      ASSERT_TRUE(r.ok()) << dump(c.entry) << ": " << r.error();
      EXPECT_EQ(*r, *c.value) << dump(c.entry);
    } else if (c.error == "parse error") {
      ASSERT_FALSE(r.ok()) << dump(c.entry);
      EXPECT_EQ(r.error().rfind("parse error at line 1, column", 0), 0u) << r.error();
    } else {
      EXPECT_EQ(r.error(), c.error) << dump(c.entry);
    }
  }
  // The redirect was answered, not followed.
  for (const auto& request : agent_->requests()) EXPECT_EQ(request["path"], "/api/case");
}

TEST_F(AgentClient, TheAgentReceivesTokenBodyAndContentType) {
  start();
  const std::string token = agent_->token();
  json body = {{"b", 1}, {"a", {true, nullptr}}, {"t", "\u00e9"}};
  ASSERT_TRUE(agent_request("POST", "/api/ai", body).ok());
  ASSERT_TRUE(agent_request("POST", "/api/desktop-editor", std::nullopt).ok());
  ASSERT_TRUE(agent_request("GET", "/api/logs?since=0&x=%2F", json{{"ignored", true}}).ok());

  auto requests = agent_->requests();
  ASSERT_EQ(requests.size(), 3u);
  const json& post = requests[0];
  EXPECT_EQ(post["method"], "POST");
  EXPECT_EQ(post["path"], "/api/ai");
  EXPECT_EQ(post["headers"]["authorization"], "Bearer " + token);
  EXPECT_EQ(post["headers"]["content-type"], "application/json; charset=utf-8");
  EXPECT_EQ(post["body"], "{\n  \"a\": [\n    true,\n    null\n  ],\n  \"b\": 1,\n  \"t\": \"\u00e9\"\n}");

  const json& empty_post = requests[1];
  EXPECT_EQ(empty_post["method"], "POST");
  EXPECT_EQ(empty_post["body"], "");
  EXPECT_FALSE(empty_post["headers"].contains("content-type"));
  EXPECT_EQ(empty_post["headers"]["authorization"], "Bearer " + token);

  const json& get = requests[2];
  EXPECT_EQ(get["method"], "GET");
  EXPECT_EQ(get["path"], "/api/logs?since=0&x=%2F");
  EXPECT_EQ(get["body"], "");
  EXPECT_FALSE(get["headers"].contains("content-type"));
  EXPECT_FALSE(get["headers"].contains("origin"));
}

TEST_F(AgentClient, MethodsOtherThanGetAndPostAreRefusedOnceTheAgentIsAlive) {
  start();
  for (const char* method : {"get", "Post", "PUT", "DELETE", ""}) {
    EXPECT_EQ(agent_request(method, "/api/state", std::nullopt).error(),
              std::string("unsupported method ") + method);
  }
  EXPECT_TRUE(agent_->requests().empty());
}

TEST_F(AgentClient, WrongTokenGetsTheAgentsRefusal) {
  start();
  json control = live_control();
  control["token"] = "not-the-token";
  write_control(control);
  EXPECT_EQ(agent_request("GET", "/api/state", std::nullopt).error(), "unauthorized");
}

// A token that is not a valid header value would split or bend the request: it is never sent.
TEST_F(AgentClient, TokenThatCannotBeAHeaderValueIsNotSent) {
  start();
  json control = live_control();
  for (const char* token : {"t\r\nX-Injected: 1", "t\nx", "t\x01", "t\x7f", "t "}) {
    control["token"] = token;
    write_control(control);
    auto r = agent_request("GET", "/api/state", std::nullopt);
    ASSERT_FALSE(r.ok()) << json(token);
    EXPECT_NE(r.error(), "daemon-down");
    EXPECT_EQ(r.error().find("Injected"), std::string::npos) << "the token leaked into the text";
  }
  EXPECT_TRUE(agent_->requests().empty());
}

TEST_F(AgentClient, AnEmptyTokenIsSent) {
  tw::testing::LoopbackServer server([](int fd, const tw::testing::ReceivedRequest&) {
    tw::testing::send_text(fd, tw::testing::http_reply(200, "{}"));
  });
  write_control({{"port", server.port()}, {"token", ""}});
  auto r = agent_request("GET", "/api/state", std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer");
}

TEST_F(AgentClient, AFragmentIsNotSent) {
  start();
  for (const char* path : {"/api/state#top", "/api/state?x=1#a/../b", "/api/state#"}) {
    ASSERT_TRUE(agent_request("GET", path, std::nullopt).ok()) << path;
  }
  auto requests = agent_->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0]["path"], "/api/state");
  EXPECT_EQ(requests[1]["path"], "/api/state?x=1");
  EXPECT_EQ(requests[2]["path"], "/api/state");
}

TEST_F(AgentClient, ProxySettingsAreIgnored) {
  start();
  const std::string proxy = "http://127.0.0.1:" + std::to_string(closed_port());
  test::ScopedEnv a("http_proxy", proxy), b("HTTP_PROXY", proxy), c("all_proxy", proxy),
      d("ALL_PROXY", proxy), e("https_proxy", proxy), f("no_proxy", std::nullopt),
      g("NO_PROXY", std::nullopt);
  auto r = agent_request("GET", "/api/state", std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(agent_->requests().size(), 1u);
}

TEST_F(AgentClient, AClosedConnectionIsDaemonDown) {
  start();
  agent_->set_path("/api/cut", {{"close", true}});
  EXPECT_EQ(agent_request("POST", "/api/cut", json::object()).error(), "daemon-down");
}

TEST_F(AgentClient, AnAgentThatNeverAnswersTimesOut) {
  start();
  agent_->set_path("/api/never", {{"hang", true}});
  auto r = agent_request("GET", "/api/never", std::nullopt);
  EXPECT_EQ(r.error(), kNoAnswer);
  EXPECT_EQ(r.error().size(), 82u);
}

TEST_F(AgentClient, ABodyTrickledPastTheDeadlineCountsAsEmpty) {
  start();
  agent_->set_path("/api/slow-body",
                   {{"trickle", {{"intervalMs", 250}, {"bytes", 1}}}, {"bodyText", std::string(40, ' ') + "{}"}});
  auto r = agent_request("GET", "/api/slow-body", std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->is_null());
  agent_->set_path("/api/slow-error",
                   {{"status", 500}, {"trickle", {{"intervalMs", 250}, {"bytes", 1}}},
                    {"bodyText", std::string(40, ' ') + R"({"error":"late"})"}});
  EXPECT_EQ(agent_request("GET", "/api/slow-error", std::nullopt).error(), "HTTP 500");
}

// Replies that the JSON reader would take, but that must not reach the page: a NUL byte would
// cut the text short, and a value nested this deep would crash whoever writes it out again.
TEST_F(AgentClient, DeepOrNulHoldingRepliesAreNotJson) {
  using namespace std::string_literals;
  const std::string replies[] = {
      std::string(100000, '[') + std::string(100000, ']'),
      "{\"a\":1}\0"s,
      "{\"a\":1}\0junk["s,
  };
  for (const std::string& body : replies) {
    tw::testing::LoopbackServer server([&](int fd, const tw::testing::ReceivedRequest&) {
      tw::testing::send_text(fd, tw::testing::http_reply(200, body));
    });
    write_control({{"port", server.port()}, {"token", "t"}});
    auto r = agent_request("GET", "/api/state", std::nullopt);
    ASSERT_FALSE(r.ok()) << body.size();
    EXPECT_EQ(r.error().rfind("parse error", 0), 0u) << r.error();
  }
}

TEST_F(AgentClient, FollowsTheAgentAcrossARestart) {
  start();
  ASSERT_TRUE(agent_request("GET", "/api/state", std::nullopt).ok());
  ASSERT_TRUE(agent_->stop());
  EXPECT_EQ(agent_request("GET", "/api/state", std::nullopt).error(), "daemon-down");
  start();
  EXPECT_TRUE(agent_request("GET", "/api/state", std::nullopt).ok());
}

}  // namespace
}  // namespace tw
