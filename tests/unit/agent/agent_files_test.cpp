// The readers of the agent's control.json and agent.json, and the checks agent_request makes
// before it touches anything.

#include <gtest/gtest.h>

#include "agent/agent_client.h"
#include "agent/agent_identity.h"
#include "agent/control_file.h"
#include "agent/json_reader.h"
#include "support/hostile_files.h"
#include "support/temp_home.h"

namespace tw {
namespace {

struct ControlCase {
  const char* text;
  bool ok;
  int port = 0;
  const char* token = "";
  std::optional<std::int64_t> pid = std::nullopt;
};

TEST(ReadControl, FollowsTheStrictRules) {
  const ControlCase cases[] = {
      {R"({"port":8080,"token":"t","pid":42})", true, 8080, "t", 42},
      {" \t\r\n{\"port\":1,\"token\":\"\"}\n ", true, 1, ""},
      {R"({"port":0,"token":"x","pid":null})", true, 0, "x"},
      {R"({"port":65535,"token":"x","extra":{"port":"nested","token":1},"more":[1,2]})", true, 65535, "x"},
      {R"({"port":9,"token":"x","pid":-7})", true, 9, "x", -7},
      {R"({"port":9,"token":"x","pid":9223372036854775807})", true, 9, "x", INT64_MAX},
      {R"({"port":9,"token":"x","pid":-9223372036854775808})", true, 9, "x", INT64_MIN},
      {R"({"port":-0,"token":"x"})", true, 0, "x"},
      {R"([7,"tok",null])", true, 7, "tok"},
      {R"([7,"tok",12])", true, 7, "tok", 12},
      {R"({"port":9,"token":"a","extra":1,"extra":2})", true, 9, "a"},
      // failures
      {"", false},
      {"   ", false},
      {"null", false},
      {"\"port\"", false},
      {"\xEF\xBB\xBF{\"port\":1,\"token\":\"x\"}", false},
      {"{\"port\":1,\"token\":\"\xFF\"}", false},
      {R"({"port":1,"token":"x"} x)", false},
      {R"({"port":1,"token":"x"}{})", false},
      {R"({"token":"x"})", false},
      {R"({"port":1})", false},
      {R"({"port":1,"port":1,"token":"x"})", false},
      {R"({"port":1,"token":"x","token":"x"})", false},
      {R"({"port":1,"token":"x","pid":1,"pid":1})", false},
      {R"({"port":"8080","token":"x"})", false},
      {R"({"port":8080.0,"token":"x"})", false},
      {R"({"port":8e3,"token":"x"})", false},
      {R"({"port":65536,"token":"x"})", false},
      {R"({"port":-1,"token":"x"})", false},
      {R"({"port":null,"token":"x"})", false},
      {R"({"port":1,"token":5})", false},
      {R"({"port":1,"token":null})", false},
      {R"({"port":1,"token":"x","pid":"12"})", false},
      {R"({"port":1,"token":"x","pid":1.5})", false},
      {R"({"port":1,"token":"x","pid":9223372036854775808})", false},
      {R"({"port":1,"token":"x","pid":false})", false},
      {R"([7,"tok"])", false},
      {R"([7,"tok",null,1])", false},
      {R"(["7","tok",null])", false},
      {R"([7,"tok","1"])", false},
  };
  for (const auto& c : cases) {
    auto control = read_control(c.text);
    ASSERT_EQ(control.has_value(), c.ok) << c.text;
    if (!control) continue;
    EXPECT_EQ(control->port, c.port) << c.text;
    EXPECT_EQ(control->token, c.token) << c.text;
    EXPECT_EQ(control->pid, c.pid) << c.text;
  }
}

TEST(AgentIdentity, ReadsDeviceIdAndApiUrl) {
  struct Case {
    const char* text;
    std::optional<std::string> device;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {R"({"deviceId":"d1","apiUrl":"https://Tarnwick.DEV:443"})", "d1", "https://tarnwick.dev/"},
      {R"({"deviceId":" ","apiUrl":"http://127.0.0.1:8080/x?y"})", " ", "http://127.0.0.1:8080/x?y"},
      {R"({"deviceId":"","apiUrl":"tarnwick.dev"})", std::nullopt, std::nullopt},
      {R"({"deviceId":7,"apiUrl":7})", std::nullopt, std::nullopt},
      {R"({"deviceId":null,"apiUrl":null})", std::nullopt, std::nullopt},
      {R"({"apiUrl":"/relative"})", std::nullopt, std::nullopt},
      {R"({"apiUrl":"http://exa mple.com/"})", std::nullopt, std::nullopt},
      {R"({"other":1})", std::nullopt, std::nullopt},
      {R"(["deviceId","d"])", std::nullopt, std::nullopt},
      {R"("d")", std::nullopt, std::nullopt},
      {R"({"deviceId":"d"} trailing)", std::nullopt, std::nullopt},
      {"{\"deviceId\":\"d\xFF\"}", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(device_id_in(c.text), c.device) << c.text;
    EXPECT_EQ(api_url_in(c.text), c.url) << c.text;
  }
}

TEST(AgentIdentity, ReadsTheFileAgainOnEveryCall) {
  test::TempHome home;
  EXPECT_EQ(agent_device_id(), std::nullopt);
  EXPECT_EQ(agent_api_url(), std::nullopt);
  test::write_text(home.agent_dir() / "agent.json", R"({"deviceId":"a","apiUrl":"https://x.test"})");
  EXPECT_EQ(agent_device_id(), "a");
  EXPECT_EQ(agent_api_url(), "https://x.test/");
  test::write_text(home.agent_dir() / "agent.json", R"({"deviceId":"b"})");
  EXPECT_EQ(agent_device_id(), "b");
  EXPECT_EQ(agent_api_url(), std::nullopt);
}

// These fail before the control file is read, so they hold while the agent is down.
TEST(AgentRequest, RefusesBadPathsFirst) {
  test::TempHome home;
  const char* bad[] = {
      "", "/api", "api/x", "/API/state", "/Api/state", "/apix/", "http://127.0.0.1/api/",
      "/api/../x", "/api/..", "/api/./state", "/api/.", "/api/%2e%2e/x", "/api/%2E%2e/x", "/api/.%2E/x",
      "/api/%2e./x", "/api/%2E/x", "/api/a/../../x", "/api/x/..?q", "/api\\..\\x", "/api/a\\b",
      "/api/a b", "/api/a\tb", "/api/a\nb", "/api/a\rb", "/api/a\x01", "/api/a\x7f", "/api/s?q= x",
  };
  for (const char* path : bad) {
    auto r = agent_request("GET", path, std::nullopt);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error(), std::string("bad path ") + path);
  }
  // Accepted paths get as far as the (missing) control file.
  const char* good[] = {"/api/", "/api/state", "/api/logs?since=0", "/api/a..b/...", "/api/x?p=../..",
                        "/api/%2e%2e%2e", "/api/.x"};
  for (const char* path : good) {
    auto r = agent_request("GET", path, std::nullopt);
    EXPECT_EQ(r.error(), "daemon-down") << path;
  }
}

// The tray's readers of outside text: a NUL byte ends the text for the JSON reader, and the
// value is written out again recursively, so either would let a bad file through or crash.
TEST(OutsideJson, NulBytesAndDeepNestingAreNotJson) {
  using namespace std::string_literals;
  const std::string deep = std::string(50000, '[') + std::string(50000, ']');
  const std::string control = R"({"port":9,"token":"x"})";
  const std::string identity = R"({"deviceId":"d","apiUrl":"https://example.test"})";
  for (const std::string& tail : {"\0junk["s, "\0"s}) {
    EXPECT_FALSE(read_control(control + tail)) << tail.size();
    EXPECT_FALSE(device_id_in(identity + tail)) << tail.size();
    EXPECT_FALSE(read_json_value("{\"a\":1}" + tail).ok()) << tail.size();
  }
  EXPECT_FALSE(read_control(R"({"port":9,"token":"x","deep":)" + deep + "}"));
  EXPECT_FALSE(device_id_in(R"({"deviceId":"d","deep":)" + deep + "}"));
  auto r = read_json_value(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("parse error", 0), 0u) << r.error();
}

TEST(AgentFiles, AnythingButASmallRegularFileCountsAsMissing) {
  test::TempHome home;
  for (const auto& kind : tw::testing::hostile_files()) {
    kind.make(home.agent_dir() / "control.json");
    kind.make(home.agent_dir() / "agent.json");
    EXPECT_EQ(agent_request("GET", "/api/state", std::nullopt).error(), "daemon-down") << kind.name;
    EXPECT_FALSE(agent_device_id()) << kind.name;
  }
}

TEST(ReadJsonValue, GivesTheReadersDescription) {
  auto ok = read_json_value(" {\"a\":[1,2]}\n");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ((*ok)["a"][1], 2);
  for (const char* text : {"nope", "{\"a\":1", "{} {}", "[1,]", "\xEF\xBB\xBF{}"}) {
    auto r = read_json_value(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().rfind("parse error at line 1, column ", 0), 0u) << r.error();
  }
}

}  // namespace
}  // namespace tw
