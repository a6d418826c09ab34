// tarnwick-hook --mcp: JSON-RPC lines to the agent's /mcp, and its own answers when the agent
// cannot answer.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "blackbox/hook/hook_fixture.h"

namespace tw::testing {
namespace {

using namespace std::chrono_literals;

const std::string kFallback =
    "The Tarnwick agent isn't running on this computer. Start it from the Tarnwick app (tray) and "
    "try again.";

class McpBridge : public HookTest {
 protected:
  void agent_up() {
    write_control(control_json(agent_.port()));
    write_mcp_token(kMcpToken);
  }
  // Sends one line and returns the next line of output.
  std::optional<std::string> ask(HookProcess& process, const std::string& line) {
    process.send(line + "\n");
    return process.read_line();
  }
};

TEST_F(McpBridge, LocalAnswersWhileTheAgentIsDown) {
  struct Case {
    std::string line;
    std::string answer;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", R"({"id":7,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})",
       R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"1999-01-01","serverInfo":{"name":"tarnwick","version":"0.8.0"}}})"},
      {R"({"id":"a","method":"initialize"})",
       R"({"id":"a","jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18","serverInfo":{"name":"tarnwick","version":"0.8.0"}}})"},
      {R"({"id":2,"method":"initialize","params":{"protocolVersion":20250618}})",
       R"({"id":2,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18","serverInfo":{"name":"tarnwick","version":"0.8.0"}}})"},
      {R"({"id":3,"method":"tools/list"})", R"({"id":3,"jsonrpc":"2.0","result":{"tools":[]}})"},
      {R"({"id":{"z":1,"a":[2]},"method":"tools/call","params":{"name":"x"}})",
       R"({"id":{"a":[2],"z":1},"jsonrpc":"2.0","result":{"content":[{"text":")" + kFallback +
           R"(","type":"text"}],"isError":true}})"},
      {R"({"id":null,"method":"resources/list"})",
       R"({"error":{"code":-32603,"message":")" + kFallback + R"("},"id":null,"jsonrpc":"2.0"})"},
      {"  {\"id\":4,\"method\":\"ping\"}\t\r", R"({"id":4,"jsonrpc":"2.0","result":{}})"},
  };
  HookProcess process({"--mcp"}, options());
  for (const Case& c : cases) EXPECT_EQ(ask(process, c.line), c.answer) << c.line;
  HookRun run = process.finish();
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

TEST_F(McpBridge, ForwardsEveryMessageAndPrintsTheAgentsAnswer) {
  agent_up();
  agent_.answer([](const ReceivedRequest& request) {
    auto message = nlohmann::json::parse(request.body, nullptr, false);
    if (!message.is_object() || !message.contains("id")) return http_reply(202, "");
    // Deliberately a different id: the bridge does not compare them.
    return http_reply(200, R"({"jsonrpc":"2.0","id":99,"result":{"echo":)" + request.body + "}}");
  });
  HookProcess process({"--mcp"}, options());
  const std::string ping = R"({"jsonrpc":"2.0", "id":5, "method":"ping"})";
  EXPECT_EQ(ask(process, ping + "\r"), R"({"jsonrpc":"2.0","id":99,"result":{"echo":)" + ping + "}}");

  // Passed on but never answered; blank and unparsable lines are not even passed on.
  const std::vector<std::string> silent = {
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
      R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
      R"({"jsonrpc":"2.0","id":2,"method":5})",
      R"({"jsonrpc":"2.0","id":3,"result":{}})",
  };
  for (const auto& line : silent) process.send(line + "\n");
  process.send("\n   \t\n\xe3\x80\x80\n{\n\xEF\xBB\xBF{\"id\":9,\"method\":\"ping\"}\n");
  ASSERT_TRUE(tw::test::wait_until([&] { return agent_.requests().size() == 1 + silent.size(); }));
  HookRun run = process.finish();
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 0);

  auto received = agent_.requests();
  ASSERT_EQ(received.size(), 1 + silent.size());
  EXPECT_EQ(received[0].body, ping);
  EXPECT_EQ(received[0].target, "/mcp");
  EXPECT_EQ(received[0].header("Authorization"), "Bearer " + kMcpToken);
  EXPECT_EQ(received[0].header("Content-Type"), "application/json");
  std::multiset<std::string> bodies;
  for (std::size_t i = 1; i < received.size(); ++i) bodies.insert(received[i].body);
  EXPECT_EQ(bodies, std::multiset<std::string>(silent.begin(), silent.end()));
}

TEST_F(McpBridge, RawLineBreaksInAReplyAreDropped) {
  agent_up();
  agent_.answer_json(200, "{\r\n  \"id\": 1,\n  \"result\": {\"a\": \"x y\"}\n}\n");
  HookProcess process({"--mcp"}, options());
  EXPECT_EQ(ask(process, R"({"id":1,"method":"ping"})"), R"({  "id": 1,  "result": {"a": "x y"}})");
}

TEST_F(McpBridge, ToolsCacheFollowsTheLastGoodList) {
  agent_up();
  const auto cache = agent_dir() / "mcp-tools.json";
  HookProcess process({"--mcp"}, options());

  agent_.answer_json(200, R"({"jsonrpc":"2.0","id":1,"result":{"tools":[{"name":"b","inputSchema":{"type":"object"}}]}})");
  EXPECT_TRUE(ask(process, R"({"id":1,"method":"tools/list"})").has_value());
  EXPECT_EQ(tw::test::read_text(cache),
            R"({"tools":[{"inputSchema":{"type":"object"},"name":"b"}]})");

  // An error answer is printed as it is and leaves the cache alone.
  const std::string error = R"({"jsonrpc":"2.0","id":2,"error":{"code":-1,"message":"no"}})";
  agent_.answer_json(200, error);
  EXPECT_EQ(ask(process, R"({"id":2,"method":"tools/list"})"), error);
  EXPECT_EQ(tw::test::read_text(cache),
            R"({"tools":[{"inputSchema":{"type":"object"},"name":"b"}]})");

  // With the agent refusing, the cached list answers.
  agent_.answer_json(500, "{}");
  EXPECT_EQ(ask(process, R"({"id":3,"method":"tools/list"})"),
            R"({"id":3,"jsonrpc":"2.0","result":{"tools":[{"inputSchema":{"type":"object"},"name":"b"}]}})");
  // No temporary file is left beside it.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(agent_dir())) ++files;
  EXPECT_EQ(files, 3u);  // control.json, mcp.json, mcp-tools.json
}

TEST_F(McpBridge, AgentIsNotContactedWithoutAValidMcpToken) {
  write_control(control_json(agent_.port()));
  const std::string cases[] = {std::string(63, 'a'), std::string(63, 'a') + "g",
                               std::string(65, 'a'), std::string(32, 'A') + std::string(32, '0') + "\n"};
  HookProcess process({"--mcp"}, options());
  for (const auto& token : cases) {
    write_mcp_token(token);
    EXPECT_EQ(ask(process, R"({"id":1,"method":"ping"})"), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  }
  std::filesystem::remove(agent_dir() / "mcp.json");
  EXPECT_EQ(ask(process, R"({"id":1,"method":"ping"})"), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(agent_.connections(), 0u);
  // Upper-case hexadecimal digits are a valid token.
  write_mcp_token(std::string(32, 'A') + std::string(32, '0'));
  ask(process, R"({"id":1,"method":"ping"})");
  EXPECT_EQ(agent_.connections(), 1u);
}

TEST_F(McpBridge, OversizedAndDeeplyNestedLinesAreDropped) {
  HookProcess process({"--mcp"}, options());
  process.send("{\"id\":1,\"method\":\"ping\",\"x\":\"" + std::string(65u * 1024 * 1024, 'x') + "\"}\n");
  process.send("{\"id\":2,\"method\":\"ping\",\"x\":" + std::string(100000, '[') +
               std::string(100000, ']') + "}\n");
  process.send(std::string("{\"id\":4,\"method\":\"ping\"}\0junk[\n", 31));
  EXPECT_EQ(ask(process, R"({"id":3,"method":"ping"})"), R"({"id":3,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(process.finish().out, "");
}

TEST_F(McpBridge, InvalidUtf8StopsTheBridge) {
  HookProcess process({"--mcp"}, options());
  EXPECT_EQ(ask(process, R"({"id":1,"method":"ping"})"), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  process.send("{\"id\":2,\"method\":\"ping\",\"x\":\"\xff\"}\n{\"id\":3,\"method\":\"ping\"}\n");
  // The bridge ends by itself while its input is still open.
  HookRun run = process.finish(/*keep_input=*/true);
  EXPECT_EQ(run.status, 0);
}

TEST_F(McpBridge, ClosedOutputEndsTheProgram) {
  HookOptions closed = options();
  closed.stdout_stream = Stream::ClosedByReader;
  HookProcess process({"--mcp"}, closed);
  process.send(R"({"id":1,"method":"ping"})" "\n");
  EXPECT_EQ(process.finish(/*keep_input=*/true).status, 0);
}

TEST_F(McpBridge, AnswersWhenNoWorkerThreadCanStart) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit the address-space limit";
#endif
  if (::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit";
  HookOptions limited = options();
  // Thread stacks larger than the whole address space: no thread can be made.
  limited.launcher = {"/usr/bin/prlimit", "--stack=1073741824", "--as=536870912", "--"};
  HookProcess process({"--mcp"}, limited);
  EXPECT_EQ(ask(process, R"({"id":1,"method":"ping"})"), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(ask(process, R"({"id":2,"method":"tools/list"})"),
            R"({"id":2,"jsonrpc":"2.0","result":{"tools":[]}})");
}

TEST_F(McpBridge, EndOfInputAbandonsRequestsInFlight) {
  agent_up();
  agent_.answer_json(200, R"({"id":1,"result":{}})", 60s);
  HookProcess process({"--mcp"}, options());
  process.send(R"({"id":1,"method":"ping"})" "\n");
  ASSERT_TRUE(tw::test::wait_until([&] { return agent_.requests().size() == 1; }));
  // The program ends at once rather than waiting on the agent or answering by itself.
  HookRun run = process.finish();
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 0);
}

TEST_F(McpBridge, AnswersComeAsTheyComplete) {
  agent_up();
  agent_.answer([](const ReceivedRequest& request) {
    auto message = nlohmann::json::parse(request.body, nullptr, false);
    if (message.value("method", "") == "slow") {
      pollfd none{-1, 0, 0};
      ::poll(&none, 0, 1500);
    }
    return http_reply(200, request.body);
  });
  HookProcess process({"--mcp"}, options());
  process.send(R"({"id":1,"method":"slow"})" "\n");
  process.send(R"({"id":2,"method":"fast"})" "\n");
  EXPECT_EQ(process.read_line(), R"({"id":2,"method":"fast"})");
  EXPECT_EQ(process.read_line(), R"({"id":1,"method":"slow"})");
}

}  // namespace
}  // namespace tw::testing
