// The loopback HTTP exchange against peers that answer, stall, trickle, cut off or send garbage.
#include "common/http_exchange.h"

#include <gtest/gtest.h>

#include <string>

#include "support/loopback_server.h"

namespace tw::http {
namespace {

using tw::testing::closed_port;
using tw::testing::http_reply;
using tw::testing::LoopbackServer;
using tw::testing::send_text;
using tw::testing::wait_for_peer_close;
using namespace std::chrono_literals;

LoopbackServer::Handler reply_with(std::string text) {
  return [text](int fd, const tw::testing::ReceivedRequest&) { send_text(fd, text); };
}

constexpr auto kShortDeadline = 400ms;

Request short_request(std::string method, std::string target) {
  Request request;
  request.method = std::move(method);
  request.target = std::move(target);
  // A deadline no healthy exchange reaches, even on a busy machine; the tests of the deadline
  // itself set a short one (kShortDeadline).
  request.timeout = 30s;
  return request;
}

TEST(HttpExchange, GetSendsHeadersInOrderAndReadsTheReply) {
  LoopbackServer server(reply_with(http_reply(200, R"({"ok":true})", "X-Agent: yes\r\n")));
  Request request = short_request("GET", "/api/state?x=1");
  request.headers = {{"Authorization", "Bearer tok"}, {"Accept", "application/json"}};
  Exchange result = exchange(server.port(), request);

  ASSERT_EQ(result.outcome, Outcome::Ok) << result.detail;
  EXPECT_EQ(result.response.status, 200);
  EXPECT_EQ(result.response.body, R"({"ok":true})");
  bool saw_agent_header = false;
  for (const auto& [name, value] : result.response.headers) {
    if (name == "X-Agent" && value == "yes") saw_agent_header = true;
  }
  EXPECT_TRUE(saw_agent_header);

  auto received = server.requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].raw_head,
            "GET /api/state?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                "\r\nAuthorization: Bearer tok\r\nAccept: application/json\r\n"
                "Connection: close\r\n");
  EXPECT_EQ(received[0].body, "");
}

TEST(HttpExchange, PostSendsTheBodyWithItsLength) {
  struct Case {
    std::string body;
    std::string length;
  };
  for (const Case& c : {Case{"{\n  \"a\": 1\n}", "12"}, Case{"", "0"},
                        Case{std::string(3 * 1024 * 1024, 'x'), "3145728"}}) {
    LoopbackServer server(reply_with(http_reply(201, "done")));
    Request request = short_request("POST", "/mcp");
    request.timeout = 10s;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = c.body;
    Exchange result = exchange(server.port(), request);
    ASSERT_EQ(result.outcome, Outcome::Ok) << result.detail;
    EXPECT_EQ(result.response.status, 201);
    EXPECT_EQ(result.response.body, "done");
    auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].header("Content-Length"), c.length);
    EXPECT_EQ(received[0].header("Content-Type"), "application/json");
    EXPECT_TRUE(received[0].body == c.body);
  }
}

TEST(HttpExchange, ErrorStatusesAndOtherFramingsAreOrdinaryAnswers) {
  struct Case {
    const char* name;
    std::string reply;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"404 with body", http_reply(404, "no such path"), 404, "no such path"},
      {"500 empty", http_reply(500, ""), 500, ""},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n{\"a\"\r\n3\r\n:1}\r\n0\r\n\r\n",
       200, "{\"a\":1}"},
      {"close-delimited", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end", 200,
       "until the end"},
      {"204", "HTTP/1.1 204 No Content\r\n\r\n", 204, ""},
      {"redirect is not followed", "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/x\r\n"
                                   "Content-Length: 0\r\n\r\n", 302, ""},
  };
  for (const Case& c : cases) {
    LoopbackServer server(reply_with(c.reply));
    Exchange result = exchange(server.port(), short_request("GET", "/api/x"));
    ASSERT_EQ(result.outcome, Outcome::Ok) << c.name << ": " << result.detail;
    EXPECT_EQ(result.response.status, c.status) << c.name;
    EXPECT_EQ(result.response.body, c.body) << c.name;
    EXPECT_EQ(server.connections(), 1u) << c.name;
  }
}

TEST(HttpExchange, RefusedPortFailsToConnect) {
  Exchange result = exchange(closed_port(), short_request("GET", "/api/state"));
  EXPECT_EQ(result.outcome, Outcome::ConnectFailed);
  EXPECT_FALSE(result.detail.empty());
}

TEST(HttpExchange, SilentServerTimesOutBeforeTheHeader) {
  LoopbackServer server([](int fd, const auto&) { wait_for_peer_close(fd); });
  Request request = short_request("POST", "/api/claude-hook");
  request.timeout = kShortDeadline;
  Exchange result = exchange(server.port(), request);
  EXPECT_EQ(result.outcome, Outcome::TimedOutBeforeHeader);
}

TEST(HttpExchange, BodyTrickledPastTheDeadlineIsIncomplete) {
  LoopbackServer server([](int fd, const auto&) {
    if (!send_text(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n")) return;
    // One byte every 50 ms until the client gives up (bounded at 30 s).
    for (int i = 0; i < 600; ++i) {
      if (!send_text(fd, "x")) return;
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, 50) > 0) return;  // the client closed
    }
  });
  Request request = short_request("GET", "/api/state");
  request.timeout = kShortDeadline;
  Exchange result = exchange(server.port(), request);
  EXPECT_EQ(result.outcome, Outcome::BodyIncomplete);
  EXPECT_EQ(result.response.status, 200);
  EXPECT_TRUE(result.response.body.empty());
}

TEST(HttpExchange, CutOffAndOversizedBodiesAreIncomplete) {
  const std::string big(2000, 'b');
  struct Case {
    const char* name;
    std::string reply;
  };
  const Case cases[] = {
      {"closed mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nonly part"},
      {"length over the limit", http_reply(200, big)},
      {"chunked over the limit",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7d0\r\n" + big + "\r\n0\r\n\r\n"},
      {"close-delimited over the limit", "HTTP/1.1 200 OK\r\n\r\n" + big},
  };
  for (const Case& c : cases) {
    LoopbackServer server(reply_with(c.reply));
    Request request = short_request("GET", "/api/state");
    request.body_limit = 1000;
    Exchange result = exchange(server.port(), request);
    EXPECT_EQ(result.outcome, Outcome::BodyIncomplete) << c.name;
    EXPECT_EQ(result.response.status, 200) << c.name;
  }
}

// Sends `prefix`, then `unit` again and again, without a pause, until the client goes away (or
// a generous bound that only a client ignoring its deadline ever reaches).
LoopbackServer::Handler stream_forever(std::string prefix, std::string unit) {
  return [prefix, unit](int fd, const tw::testing::ReceivedRequest&) {
    if (!send_text(fd, prefix)) return;
    std::string block;
    while (block.size() < 65536) block += unit;
    auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
      if (!send_text(fd, block)) return;
    }
  };
}

TEST(HttpExchange, PeersThatNeverStopSendingEndWithinTheDeadline) {
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* name;
    std::string prefix, unit;
    Outcome outcome;
  };
  const Case cases[] = {
      {"endless chunk extension", chunked + "1;", "a", Outcome::ProtocolError},
      {"endless chunk size", chunked, "0", Outcome::ProtocolError},
      {"endless trailer", chunked + "1\r\nx\r\n0\r\nX-Trailer: ", "a", Outcome::ProtocolError},
      {"endless header", "HTTP/1.1 200 OK\r\nX-Long: ", "a", Outcome::ProtocolError},
      {"endless interim replies", "", "HTTP/1.1 100 Continue\r\n\r\n",
       Outcome::TimedOutBeforeHeader},
  };
  for (const Case& c : cases) {
    LoopbackServer server(stream_forever(c.prefix, c.unit));
    Request request = short_request("GET", "/api/state");
    // A limit ends the others the moment the peer has sent enough; only the deadline ends these.
    if (c.outcome == Outcome::TimedOutBeforeHeader) request.timeout = kShortDeadline;
    Exchange result = exchange(server.port(), request);
    EXPECT_EQ(result.outcome, c.outcome) << c.name << ": " << result.detail;
  }
}

TEST(HttpExchange, InterimRepliesAreSkippedForTheFinalOne) {
  const std::string final_reply = http_reply(200, R"({"a":1})");
  const std::string cases[] = {
      "HTTP/1.1 100 Continue\r\n\r\n" + final_reply,
      "HTTP/1.1 103 Early Hints\r\nLink: </x>; rel=preload\r\n\r\n" + final_reply,
      "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n" + final_reply,
  };
  for (const std::string& reply : cases) {
    LoopbackServer server(reply_with(reply));
    Exchange result = exchange(server.port(), short_request("GET", "/api/state"));
    ASSERT_EQ(result.outcome, Outcome::Ok) << reply << ": " << result.detail;
    EXPECT_EQ(result.response.status, 200) << reply;
    EXPECT_EQ(result.response.body, R"({"a":1})") << reply;
  }
  // Only 101 ends the exchange as it is: there is no later answer on this connection.
  LoopbackServer server(reply_with("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n"));
  Exchange result = exchange(server.port(), short_request("GET", "/api/state"));
  EXPECT_EQ(result.response.status, 101) << result.detail;
}

TEST(HttpExchange, ClosingWithoutAReplyLosesTheConnection) {
  LoopbackServer server([](int, const auto&) {});
  Exchange result = exchange(server.port(), short_request("GET", "/api/state"));
  EXPECT_EQ(result.outcome, Outcome::ConnectionLost);
}

TEST(HttpExchange, GarbageIsAProtocolError) {
  LoopbackServer server(reply_with("SSH-2.0-hello\r\n\r\n"));
  Exchange result = exchange(server.port(), short_request("GET", "/api/state"));
  EXPECT_EQ(result.outcome, Outcome::ProtocolError);
  EXPECT_FALSE(result.detail.empty());
}

TEST(HttpExchange, InvalidRequestsAreRefusedBeforeConnecting) {
  struct Case {
    const char* name;
    std::string method, target, header_name, header_value;
  };
  const Case cases[] = {
      {"CR LF in value", "POST", "/mcp", "Authorization", "Bearer a\r\nX-Injected: 1"},
      {"LF in value", "POST", "/mcp", "Authorization", "Bearer a\nb"},
      {"NUL in value", "POST", "/mcp", "Authorization", std::string("Bearer a\0b", 10)},
      {"other control in value", "POST", "/mcp", "Authorization", "Bearer \x01"},
      {"trailing space in value", "POST", "/mcp", "Authorization", "Bearer a "},
      {"bad header name", "POST", "/mcp", "Bad Name", "x"},
      {"empty header name", "POST", "/mcp", "", "x"},
      {"space in target", "GET", "/api/a b", "Accept", "x"},
      {"LF in target", "GET", "/api/a\nb", "Accept", "x"},
      {"target not origin-form", "GET", "api/state", "Accept", "x"},
      {"bad method", "GE T", "/api/state", "Accept", "x"},
  };
  // A listening server proves nothing reached the wire: it sees no connection at all.
  LoopbackServer server(reply_with(http_reply(200, "{}")));
  for (const Case& c : cases) {
    Request request = short_request(c.method, c.target);
    request.headers = {{c.header_name, c.header_value}};
    Exchange result = exchange(server.port(), request);
    EXPECT_EQ(result.outcome, Outcome::InvalidRequest) << c.name;
    EXPECT_FALSE(result.detail.empty()) << c.name;
  }
  // A valid request afterwards is the first connection the server sees.
  ASSERT_EQ(exchange(server.port(), short_request("GET", "/api/state")).outcome, Outcome::Ok);
  EXPECT_EQ(server.connections(), 1u);
}

TEST(HttpExchange, HeaderValueRules) {
  struct Case {
    std::string value;
    bool valid;
  };
  const Case cases[] = {
      {"", true},           {"Bearer abc", true},  {"a\tb", true},
      {"caf\xc3\xa9", true}, {"a\rb", false},      {"a\nb", false},
      {std::string(1, '\0'), false},               {"a\x7f", false},
      {" a", false},        {"a\t", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_header_value(c.value), c.valid) << c.value;
}

}  // namespace
}  // namespace tw::http
