// tarnwick-page-host as the browser tests drive it: its address line, files, calls, events and
// the record of what its headless desktop was asked to do.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/http_exchange.h"
#include "proc/child_process.h"
#include "startup/app_config.h"
#include "support/page_host_process.h"
#include "support/standin_agent.h"
#include "support/temp_home.h"

namespace tw::test {
namespace {

using nlohmann::json;

class PageHost {
 public:
  explicit PageHost(const std::vector<std::pair<std::string, std::string>>& env)
      : process_(PageHostProcess::built_program(), env), address(process_.address()),
        port(process_.port()) {}

  http::Response get(const std::string& target) {
    return send({"GET", target, {}, "", std::chrono::milliseconds(20000)});
  }
  http::Response call(const std::string& command, const json& args) {
    return send({"POST", "/ipc/" + command, {}, args.dump(), std::chrono::milliseconds(20000)});
  }

 private:
  PageHostProcess process_;

 public:
  std::string address;
  unsigned short port = 0;

 private:
  http::Response send(const http::Request& request) {
    auto done = http::exchange(port, request);
    EXPECT_EQ(done.outcome, http::Outcome::Ok) << done.detail;
    return done.response;
  }
};

std::string header(const http::Response& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return {};
}

// An open GET /events, read as it arrives.
class EventStream {
 public:
  explicit EventStream(unsigned short port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    EXPECT_EQ(::send(fd_, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    // Open once the head has arrived.
    while (data_.find("\r\n\r\n") == std::string::npos && more()) {
    }
    head = data_.substr(0, data_.find("\r\n\r\n"));
    data_.erase(0, head.size() + 4);
  }
  ~EventStream() { ::close(fd_); }

  // The next message's data as JSON, or null when the stream ended.
  json next() {
    std::size_t end;
    while ((end = data_.find("\n\n")) == std::string::npos) {
      if (!more()) return nullptr;
    }
    std::string message = data_.substr(0, end);
    data_.erase(0, end + 2);
    EXPECT_EQ(message.rfind("data: ", 0), 0u) << message;
    return json::parse(message.substr(6), nullptr, false);
  }

  std::string head;

 private:
  bool more() {
    char buffer[4096];
    ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    data_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  int fd_ = -1;
  std::string data_;
};

class PageHostTest : public ::testing::Test {
 protected:
  PageHostTest() : agent(home.home()) {
    write_text(home.agent_dir() / "bin" / "tarnwick.mjs", "");
  }
  std::vector<std::pair<std::string, std::string>> env(
      std::vector<std::pair<std::string, std::string>> extra = {}) const {
    extra.emplace_back("TARNWICK_NODE", StandinAgent::node().string());
    extra.emplace_back("TARNWICK_CLI_ENTRY", StandinAgent::script().string());
    return extra;
  }
  TempHome home;
  StandinAgent agent;
};

TEST_F(PageHostTest, ServesTheEmbeddedFilesWithTheWindowsPolicy) {
  PageHost host(env());
  ASSERT_EQ(host.address, "http://127.0.0.1:" + std::to_string(host.port) + "/");
  auto page = host.get("/index.html?x=1");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(header(page, "Content-Security-Policy"),
            config::make_app_config().content_security_policy);
  EXPECT_EQ(header(page, "Content-Type").rfind("text/html", 0), 0u);
  EXPECT_EQ(host.get("/no-such-file.js").status, 404);
  EXPECT_EQ(host.get("/app.js").status, 200);
  EXPECT_TRUE(header(host.get("/app.js"), "Content-Security-Policy").empty());
}

TEST_F(PageHostTest, CallsAnswerAsTheBridgeDoes) {
  PageHost host(env({{"TARNWICK_TEST_PICK_FOLDER", "/srv/chosen"}}));
  auto status = host.call("cli", {{"args", {"status", "--json"}}});
  EXPECT_EQ(status.status, 200);
  // CliOutput keeps its key order: code, stdout, stderr.
  EXPECT_EQ(status.body.rfind(R"({"code":0,"stdout":)", 0), 0u) << status.body;
  EXPECT_NE(status.body.find(R"(,"stderr":"")"), std::string::npos) << status.body;

  auto unknown = host.call("API", json::object());
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, R"("command API not found")");
  auto bad = host.call("api", {{"path", "/api/state"}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_TRUE(json::parse(bad.body).is_string());
  auto down = host.call("api", {{"method", "GET"}, {"path", "/api/state"}});
  EXPECT_EQ(down.status, 400);
  EXPECT_EQ(down.body, R"("daemon-down")");

  auto picked = host.call("pick_folder", {{"start", nullptr}});
  EXPECT_EQ(picked.body, R"("/srv/chosen")");
  auto record = json::parse(host.get("/record").body);
  EXPECT_EQ(record["picked"], json::array({nullptr}));
  // The first run opens the manager window without a route.
  EXPECT_EQ(record["routes"], json::array({nullptr}));
  EXPECT_EQ(record["exits"], json::array());
  // Launch at login is the real XDG entry, turned on by the first run.
  EXPECT_TRUE(std::filesystem::exists(home.config_home() / "autostart" /
                                      "dev.tarnwick.tray.desktop"));
  EXPECT_EQ(host.call("autostart_get", json::object()).body, "true");
}

TEST_F(PageHostTest, EventsStreamInEmitOrder) {
  agent.set_command("login", {{"stdout", "first line\r\n\nhttps://example.test/x. ok\nlast"},
                              {"stderr", "warn\n"},
                              {"exit", 3}});
  PageHost host(env());
  EventStream events(host.port);
  EXPECT_NE(events.head.find("text/event-stream"), std::string::npos) << events.head;
  EXPECT_EQ(host.call("cli_spawn", {{"args", {"login"}}}).body, "null");
  std::vector<json> stdout_lines, stderr_lines;
  json exit;
  while (exit.is_null()) {
    json message = events.next();
    ASSERT_TRUE(message.is_object());
    if (message["event"] == "cli-exit") {
      exit = message["payload"];
    } else {
      ASSERT_EQ(message["event"], "cli-output");
      auto& lines = message["payload"]["stream"] == "stdout" ? stdout_lines : stderr_lines;
      lines.push_back(message["payload"]["line"]);
    }
  }
  EXPECT_EQ(json(stdout_lines), json({"first line", "", "https://example.test/x. ok", "last"}));
  EXPECT_EQ(json(stderr_lines), json({"warn"}));
  EXPECT_EQ(exit, json({{"code", 3}}));
}

}  // namespace
}  // namespace tw::test
