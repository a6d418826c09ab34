// The hook's own reading rules for control.json: a request reaches the agent only when they pass.

#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "blackbox/hook/hook_fixture.h"
#include "support/hostile_files.h"

namespace tw::testing {
namespace {

// The pid of a process that has ended and been reaped.
long ended_pid() {
  pid_t pid = -1;
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  char* envp[] = {nullptr};
  if (::posix_spawn(&pid, program, nullptr, nullptr, argv, envp) != 0) return -1;
  int status;
  ::waitpid(pid, &status, 0);
  return pid;
}

TEST_F(HookTest, ControlFileRules) {
  const std::string port = std::to_string(agent_.port());
  const std::string self = std::to_string(::getpid());
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"port and token", R"({"port":)" + port + R"(,"token":"t"})", true},
      {"live pid", R"({"port":)" + port + R"(,"token":"t","pid":)" + self + "}", true},
      {"pid 1", R"({"port":)" + port + R"(,"token":"t","pid":1})", true},
      {"pid a string", R"({"port":)" + port + R"(,"token":"t","pid":"x"})", true},
      {"pid null", R"({"port":)" + port + R"(,"token":"t","pid":null})", true},
      {"pid false", R"({"port":)" + port + R"(,"token":"t","pid":false})", true},
      {"extra keys", R"({"port":)" + port + R"(,"token":"t","x":[1,{"y":2}]})", true},
      {"white space around", " \n\t{\"port\":" + port + ",\"token\":\"t\"}\r\n ", true},
      {"last duplicate wins", R"({"port":0,"token":"","port":)" + port + R"(,"token":"t"})", true},
      {"ended pid", R"({"port":)" + port + R"(,"token":"t","pid":)" + std::to_string(ended_pid()) + "}",
       false},
      {"pid 0", R"({"port":)" + port + R"(,"token":"t","pid":0})", false},
      {"pid -5", R"({"port":)" + port + R"(,"token":"t","pid":-5})", false},
      {"pid 2147483648", R"({"port":)" + port + R"(,"token":"t","pid":2147483648})", false},
      {"pid 1.5", R"({"port":)" + port + R"(,"token":"t","pid":1.5})", false},
      {"pid 1e0", R"({"port":)" + port + R"(,"token":"t","pid":1e0})", false},
      {"port 0", R"({"port":0,"token":"t"})", false},
      {"port 65536", R"({"port":65536,"token":"t"})", false},
      {"port -1", R"({"port":-1,"token":"t"})", false},
      {"port with a fraction", R"({"port":)" + port + R"(.0,"token":"t"})", false},
      {"port as a string", R"({"port":")" + port + R"(","token":"t"})", false},
      {"no port", R"({"token":"t"})", false},
      {"empty token", R"({"port":)" + port + R"(,"token":""})", false},
      {"numeric token", R"({"port":)" + port + R"(,"token":5})", false},
      {"no token", R"({"port":)" + port + "}", false},
      {"token with a line break", R"({"port":)" + port + R"(,"token":"t\r\nX-Evil: 1"})", false},
      {"token with a NUL", R"({"port":)" + port + R"(,"token":"t\u0000"})", false},
      {"array", "[" + port + R"(,"t",null])", false},
      {"string", R"("port")", false},
      {"empty", "", false},
      {"trailing text", R"({"port":)" + port + R"(,"token":"t"} x)", false},
      {"byte order mark", "\xEF\xBB\xBF{\"port\":" + port + ",\"token\":\"t\"}", false},
      {"NUL after the object", R"({"port":)" + port + R"(,"token":"t"})" + std::string(1, '\0'),
       false},
      {"not UTF-8", R"({"port":)" + port + R"(,"token":"t","x":")" + "\xff" + "\"}", false},
  };
  for (const Case& c : cases) {
    write_control(c.text);
    std::size_t before = agent_.connections();
    HookRun run = hook({"hook", "Stop"}, "{}");
    bool reached = agent_.connections() > before;
    EXPECT_EQ(reached, c.accepted) << c.name;
    EXPECT_EQ(run.out, c.accepted ? "{}" : "") << c.name;
    EXPECT_EQ(run.status, 0) << c.name;
  }
}

TEST_F(HookTest, AgentFilesThatAreNotSmallRegularFilesCountAsMissing) {
  const std::string ping = R"({"id":1,"method":"ping"})";
  const std::string local_ping = R"({"id":1,"jsonrpc":"2.0","result":{}})";
  const std::string list = R"({"id":2,"method":"tools/list"})";
  const std::string local_list = R"({"id":2,"jsonrpc":"2.0","result":{"tools":[]}})";
  write_mcp_token(kMcpToken);
  for (const HostileFile& kind : hostile_files()) {
    kind.make(agent_dir() / "control.json");
    HookRun run = hook({"hook", "Stop"}, "{}");
    EXPECT_EQ(run.out, "") << kind.name;
    EXPECT_EQ(run.status, 0) << kind.name;
    HookProcess mcp({"--mcp"}, options());
    mcp.send(ping + "\n");
    EXPECT_EQ(mcp.read_line(), local_ping) << kind.name;
  }
  write_control(control_json(agent_.port()));
  for (const HostileFile& kind : hostile_files()) {
    kind.make(agent_dir() / "mcp.json");
    // The tools cache may be larger than the small files, up to an agent reply.
    if (kind.make != hostile_files().back().make) kind.make(agent_dir() / "mcp-tools.json");
    HookProcess mcp({"--mcp"}, options());
    mcp.send(list + "\n");
    EXPECT_TRUE(mcp.read_line() == local_list) << kind.name;
  }
  EXPECT_EQ(agent_.connections(), 0u);
}

TEST_F(HookTest, NoControlFileSendsNothing) {
  HookRun run = hook({"hook", "Stop"}, "{}");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(agent_.connections(), 0u);
}

}  // namespace
}  // namespace tw::testing
