#pragma once
// A temporary home with the agent's folder, a loopback stand-in for the agent whose answer each
// test picks, and shortcuts to run the hook against them.

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "blackbox/hook/hook_process.h"
#include "support/temp_home.h"
#include "support/loopback_server.h"

namespace tw::testing {

// Answers every request with `reply(request)` after `delay`.
class ScriptedAgent {
 public:
  using Reply = std::function<std::string(const ReceivedRequest&)>;

  ScriptedAgent()
      : server_([this](int fd, const ReceivedRequest& request) {
          Reply reply;
          std::chrono::milliseconds delay;
          bool hold;
          {
            std::lock_guard guard(lock_);
            reply = reply_;
            delay = delay_;
            hold = hold_;
          }
          if (delay.count() > 0) {
            pollfd entry{fd, POLLIN, 0};
            ::poll(&entry, 1, static_cast<int>(delay.count()));  // returns early if the peer left
          }
          if (send_text(fd, reply(request)) && hold) wait_for_peer_close(fd);
        }) {}

  // `hold`: after the reply, keep the connection open until the client leaves.
  void answer(Reply reply, std::chrono::milliseconds delay = std::chrono::milliseconds(0),
              bool hold = false) {
    std::lock_guard guard(lock_);
    reply_ = std::move(reply);
    delay_ = delay;
    hold_ = hold;
  }
  void answer_json(int status, const std::string& body,
                   std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    answer([status, body](const ReceivedRequest&) { return http_reply(status, body); }, delay);
  }

  unsigned short port() const { return server_.port(); }
  std::vector<ReceivedRequest> requests() const { return server_.requests(); }
  std::size_t connections() const { return server_.connections(); }

 private:
  std::mutex lock_;
  Reply reply_ = [](const ReceivedRequest&) { return http_reply(200, "{}"); };
  std::chrono::milliseconds delay_{0};
  bool hold_ = false;
  LoopbackServer server_;  // last: its threads use the members above
};

inline std::string control_json(unsigned short port, const std::string& token = "tok") {
  return R"({"port":)" + std::to_string(port) + R"(,"token":")" + token + R"(","pid":)" +
         std::to_string(::getpid()) + "}";
}

class HookTest : public ::testing::Test {
 protected:
  HookTest() { ::signal(SIGPIPE, SIG_IGN); }

  std::filesystem::path agent_dir() const { return home_.agent_dir(); }
  void write_control(const std::string& text) {
    tw::test::write_text(agent_dir() / "control.json", text);
  }
  void write_mcp_token(const std::string& token) {
    tw::test::write_text(agent_dir() / "mcp.json", R"({"token":")" + token + R"("})");
  }
  HookOptions options(const std::vector<std::pair<std::string, std::string>>& extra = {}) const {
    HookOptions result;
    result.env = hook_environment(home_.home(), extra);
    return result;
  }
  HookRun hook(const std::vector<std::string>& args, const std::string& input,
               const std::vector<std::pair<std::string, std::string>>& extra = {}) const {
    return run_hook(args, input, options(extra));
  }

  tw::test::TempHome home_;
  ScriptedAgent agent_;
};

inline const std::string kMcpToken(64, 'a');

}  // namespace tw::testing
