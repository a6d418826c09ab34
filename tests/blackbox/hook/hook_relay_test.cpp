// tarnwick-hook in hook mode, against a loopback stand-in for the agent.

#include <gtest/gtest.h>

#include <csignal>

#include <nlohmann/json.hpp>

#include "blackbox/hook/hook_fixture.h"
#include "support/process_state.h"

namespace tw::testing {
namespace {

using namespace std::chrono_literals;

class HookRelay : public HookTest {
 protected:
  HookRelay() { write_control(control_json(agent_.port())); }
};

TEST_F(HookRelay, VersionIsTheFirstArgumentOnly) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--version"}, {"--version", "x"}}) {
    HookRun run = hook(args, "");
    EXPECT_EQ(run.out, "tarnwick-hook 0.8.0\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
  // Anywhere later it is hook mode, here with the event name "--version".
  HookRun run = hook({"hook", "--version"}, "{}");
  EXPECT_EQ(run.out, "{}");
  ASSERT_EQ(agent_.requests().size(), 1u);
  EXPECT_EQ(agent_.requests()[0].body, R"({"event":"--version","payload":{}})");
}

TEST_F(HookRelay, PostsTheEventCompactAndSortedWithTheBearerToken) {
  agent_.answer_json(200, R"({"ok":1})");
  // Proxy settings must not divert the request from 127.0.0.1.
  HookRun run = hook({"x", "hook", "Stop", "hook", "Other"}, "{\n \"b\": 1, \"a\": [true, \"\xff\"],\"b\":3}",
                     {{"TARNWICK_OWNED", "1"},
                      {"http_proxy", "http://127.0.0.1:9"},
                      {"HTTP_PROXY", "http://127.0.0.1:9"},
                      {"all_proxy", "http://127.0.0.1:9"},
                      {"no_proxy", ""}});
  EXPECT_EQ(run.out, R"({"ok":1})");
  EXPECT_EQ(run.status, 0);
  auto received = agent_.requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].target, "/api/claude-hook");
  EXPECT_EQ(received[0].header("Host"), "127.0.0.1:" + std::to_string(agent_.port()));
  EXPECT_EQ(received[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(received[0].header("Content-Type"), "application/json");
  // Last duplicate wins, keys sorted, the invalid byte replaced by U+FFFD.
  EXPECT_EQ(received[0].body,
            "{\"event\":\"Stop\",\"owned\":true,\"payload\":{\"a\":[true,\"\xef\xbf\xbd\"],\"b\":3}}");
}

TEST_F(HookRelay, OwnedOnlyForExactlyOne) {
  struct Case {
    std::optional<std::string> value;
    bool owned;
  };
  const Case cases[] = {{"1", true}, {"true", false}, {"0", false}, {"", false},
                        {" 1", false}, {"1 ", false}, {std::nullopt, false}};
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> env;
    if (c.value) env.emplace_back("TARNWICK_OWNED", *c.value);
    hook({"hook", "Stop"}, "{}", env);
  }
  auto received = agent_.requests();
  ASSERT_EQ(received.size(), std::size(cases));
  for (std::size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].body, cases[i].owned ? R"({"event":"Stop","owned":true,"payload":{}})"
                                               : R"({"event":"Stop","payload":{}})")
        << (cases[i].value ? *cases[i].value : "(unset)");
  }
}

TEST_F(HookRelay, NoRequestWithoutAnEventOrAnObjectOnInput) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
  };
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const Case cases[] = {
      {"no arguments", {}, "{}"},
      {"hook without a name", {"hook"}, "{}"},
      {"array", {"hook", "Stop"}, "[]"},
      {"null", {"hook", "Stop"}, "null"},
      {"empty", {"hook", "Stop"}, ""},
      {"not JSON", {"hook", "Stop"}, "{"},
      {"two values", {"hook", "Stop"}, "{} {}"},
      {"byte order mark", {"hook", "Stop"}, "\xEF\xBB\xBF{}"},
      {"nested too deeply", {"hook", "Stop"}, "{\"a\":" + deep + "}"},
      {"NUL after the object", {"hook", "Stop"}, std::string("{\"a\":1}\0junk[", 13)},
      {"over the input bound", {"hook", "Stop"},
       "{\"a\":\"" + std::string(65u * 1024 * 1024, 'x') + "\"}"},
  };
  for (const Case& c : cases) {
    HookRun run = hook(c.args, c.input);
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(run.err, "") << c.name;
    EXPECT_EQ(run.status, 0) << c.name;
  }
  EXPECT_EQ(agent_.connections(), 0u);
}

TEST_F(HookRelay, RepliesPrintedExactlyOrNotAtAll) {
  const std::string at_limit = "{\"a\":\"" + std::string(10 * 1024 * 1024 - 8, 'x') + "\"}";
  struct Case {
    const char* name;
    std::string event;
    std::string reply;
    std::string out, err;
    int status;
  };
  const Case cases[] = {
      {"object with white space", "PermissionRequest",
       http_reply(200, " {\n  \"decision\": \"allow\"\n}\n"), " {\n  \"decision\": \"allow\"\n}\n",
       "", 0},
      {"201 object", "Stop", http_reply(201, "{}"), "{}", "", 0},
      {"array", "Stop", http_reply(200, "[1]"), "", "", 0},
      {"not JSON", "Stop", http_reply(200, "ok"), "", "", 0},
      {"empty 204", "Stop", "HTTP/1.1 204 No Content\r\n\r\n", "", "", 0},
      {"401", "Stop", http_reply(401, "{\"error\":\"no\"}"), "", "", 0},
      {"500", "Stop", http_reply(500, "{}"), "", "", 0},
      {"redirect", "Stop", http_reply(307, "{}", "Location: /api/claude-hook\r\n"), "", "", 0},
      {"invalid UTF-8", "Stop", http_reply(200, "{\"a\":\"\xc3\"}"), "", "", 0},
      {"exactly 10 MiB", "Stop", http_reply(200, at_limit), at_limit, "", 0},
      {"over 10 MiB", "Stop", http_reply(200, at_limit + " "), "", "", 0},
      {"byte order mark", "Stop", http_reply(200, "\xEF\xBB\xBF{}"), "", "", 0},
      {"NUL after the object", "Stop", http_reply(200, std::string("{\"a\":1}\0", 8)), "", "", 0},
      {"phone prompt", "StopRewake", http_reply(200, R"({"prompt":"Carry on with the tests"})"), "",
       "From your phone: Carry on with the tests", 2},
      {"empty prompt", "StopRewake", http_reply(200, R"({"prompt":""})"), "", "", 0},
      {"numeric prompt", "StopRewake", http_reply(200, R"({"prompt":5})"), "", "", 0},
      {"no prompt", "StopRewake", http_reply(200, R"({"other":"x"})"), "", "", 0},
      {"empty reply", "StopRewake", http_reply(200, ""), "", "", 0},
  };
  ASSERT_EQ(at_limit.size(), 10u * 1024 * 1024);
  for (const Case& c : cases) {
    agent_.answer([&c](const ReceivedRequest&) { return c.reply; });
    HookRun run = hook({"hook", c.event}, "{}");
    EXPECT_TRUE(run.out == c.out) << c.name << ": " << run.out.substr(0, 200);
    EXPECT_EQ(run.err, c.err) << c.name;
    EXPECT_EQ(run.status, c.status) << c.name;
  }
}

TEST_F(HookRelay, AFailedWriteEndsWithStatusZero) {
  agent_.answer_json(200, R"({"prompt":"go"})");
  HookOptions closed = options();
  closed.stderr_stream = Stream::ClosedByReader;
  EXPECT_EQ(run_hook({"hook", "StopRewake"}, "{}", closed).status, 0);
  EXPECT_EQ(agent_.requests().size(), 1u);
}

TEST_F(HookRelay, PerEventTimeOuts) {
  // Each case runs in its own home against its own agent, all at once.
  struct Case {
    std::string event;
    std::chrono::milliseconds delay;
    bool answered;
  };
  const Case cases[] = {
      {"SessionEnd", 2500ms, false},        {"Stop", 2500ms, true},
      {"Stop", 3600ms, false},              {"permissionrequest", 3600ms, false},
      {"PermissionRequest", 3600ms, true},  {"StopRewake", 3600ms, true},
  };
  std::vector<std::thread> runs;
  std::vector<HookRun> results(std::size(cases));
  std::vector<std::unique_ptr<ScriptedAgent>> agents;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    agents.push_back(std::make_unique<ScriptedAgent>());
    agents[i]->answer_json(200, R"({"prompt":"p"})", cases[i].delay);
    auto home = home_.home() / ("case" + std::to_string(i));
    tw::test::write_text(home / ".tarnwick" / "control.json", control_json(agents[i]->port()));
    runs.emplace_back([&, i, home] {
      results[i] = run_hook({"hook", cases[i].event}, "{}", HookOptions{hook_environment(home)});
    });
  }
  for (auto& run : runs) run.join();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    bool answered = !results[i].out.empty() || !results[i].err.empty();
    EXPECT_EQ(answered, c.answered) << c.event << " after " << c.delay.count() << " ms";
    EXPECT_EQ(agents[i]->requests().size(), 1u) << c.event;
  }
  EXPECT_EQ(results[5].err, "From your phone: p");
  EXPECT_EQ(results[5].status, 2);
}

TEST_F(HookRelay, InputThatNeverEndsIsDroppedAfterFiveSeconds) {
  HookProcess process({"hook", "Stop"}, options());
  process.send("{}");
  HookRun run = process.finish(/*keep_input=*/true);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(agent_.connections(), 0u);
}

TEST_F(HookRelay, BodyTrickledPastTheTimeOutPrintsNothing) {
  // Part of the body, then the connection stays open until the hook gives up.
  agent_.answer(
      [](const ReceivedRequest&) {
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"a\":");
      },
      0ms, /*hold=*/true);
  HookRun run = hook({"hook", "SessionEnd"}, "{}");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 0);
}

TEST_F(HookRelay, APromptForAClosedStandardErrorEndsWithStatusZero) {
  agent_.answer_json(200, R"({"prompt":"go"})");
  HookOptions closed = options();
  closed.stderr_stream = Stream::ClosedInChild;
  HookRun run = run_hook({"hook", "StopRewake"}, "{}", closed);
  EXPECT_EQ(agent_.connections(), 1u);
  EXPECT_EQ(run.status, 0);
}

TEST_F(HookRelay, ClosedStandardStreamsAreReopenedOnDevNull) {
  HookOptions closed = options();
  closed.stdout_stream = Stream::ClosedInChild;
  closed.stderr_stream = Stream::ClosedInChild;
  HookProcess process({"--mcp"}, closed);
  ASSERT_TRUE(process.started());
  auto target = [&](int fd) { return tw::test::descriptor_target(process.pid(), fd); };
  EXPECT_TRUE(tw::test::wait_until([&] { return target(1) == "/dev/null" && target(2) == "/dev/null"; }))
      << target(1) << " " << target(2);
  process.close_input();
  EXPECT_EQ(process.wait_exit(), 0);
}

// exec keeps an ignored SIGCHLD; the hook puts it back to its default before anything else.
TEST_F(HookRelay, StartedWithChildSignalIgnoredPutsItBack) {
  HookOptions odd = options();
  odd.launcher = {TARNWICK_ODD_START, "ignore-sigchld"};
  HookProcess process({"--mcp"}, odd);
  ASSERT_TRUE(process.started());
  ASSERT_TRUE(process.send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n"));
  EXPECT_EQ(process.read_line(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(tw::test::ignores_signal(process.pid(), SIGCHLD), false);
  process.close_input();
  EXPECT_EQ(process.wait_exit(), 0);
}

}  // namespace
}  // namespace tw::testing
