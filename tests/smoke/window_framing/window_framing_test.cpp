// The tray's side of the window socket, driven by a window process that misbehaves: this program
// plays that process too (started by the tray's side with TARNWICK_FAKE_WINDOW naming what to
// send). Whatever arrives, the tray's side ends that process, counts its window as closed, drops
// answers still in flight and starts a fresh process for the next window; a window that could not
// open is reported once, with its reason. No display needed: the tray's side only needs the GLib
// main loop.

#include <gtest/gtest.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "pump_until.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/window_process.h"
#include "window_link/window_frames.h"
#include "window_link/window_protocol.h"

namespace tw::shell::gtk {
namespace {

namespace wp = window_link::protocol;
using namespace std::chrono_literals;

constexpr const char* kScenario = "TARNWICK_FAKE_WINDOW";
constexpr int kSocket = 3;

void write_all(const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = ::write(kSocket, bytes.data() + at, bytes.size() - at);
    if (n <= 0) std::_Exit(3);
    at += static_cast<std::size_t>(n);
  }
}

std::string frame(const nlohmann::json& header, const std::string& body = {}) {
  frames::Frame f;
  f.header = header;
  f.body = body;
  return *frames::encode(f, wp::kMaxBridgeBody + 1);
}

std::string prefix(char version, std::uint32_t header, std::uint32_t body) {
  std::string out = {'T', 'W', 'W', version};
  for (std::uint32_t value : {header, body}) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
  }
  return out;
}

// The fake window process: sends what the scenario says, then waits for the end of the socket
// (or for the SIGKILL that should come first).
int fake_window(const std::string& scenario) {
  const nlohmann::json call = {{"op", "call"}, {"id", 1}, {"label", "main"}, {"name", "slow"}};
  if (scenario == "bad magic") write_all("HTTP/1.1 200 OK\r\n\r\n");
  if (scenario == "another version") write_all(prefix(2, 13, 0) + "{\"op\":\"page\"}");
  if (scenario == "a body over the limit") {
    write_all(prefix(1, 13, static_cast<std::uint32_t>(wp::kMaxBridgeBody + 1)) + "{\"op\":\"call\"}");
  }
  if (scenario == "a header over the limit") write_all(prefix(1, 0x7fffffff, 0));
  if (scenario == "a header that is not JSON") write_all(prefix(1, 4, 0) + "op=1");
  if (scenario == "an unknown message") write_all(frame({{"op", "launch"}}));
  if (scenario == "a call without its id") write_all(frame({{"op", "call"}, {"label", "main"}, {"name", "x"}}));
  if (scenario == "a call of more than the bridge's limit") {
    write_all(frame(call, std::string(wp::kMaxBridgeBody + 1, ' ')));
  }
  if (scenario == "a frame cut off") {
    std::string whole = frame(call, "{}");
    write_all(whole.substr(0, whole.size() - 1));
    return 0;  // and the socket closes
  }
  const nlohmann::json loaded = {{"op", "page"}, {"label", "main"}, {"event", "loaded"}};
  if (scenario == "closes its window itself") {
    write_all(frame(loaded, "tarnwick://localhost/") +
              frame({{"op", "closed"}, {"label", "main"}, {"reason", "its page kept failing"}}));
  }
  if (scenario == "its window is closed by the user") {
    write_all(frame(loaded, "tarnwick://localhost/") + frame({{"op", "closed"}, {"label", "main"}}));
  }
  if (scenario == "ends before its page loads") return 3;
  if (scenario == "cannot show its window") {
    write_all(frame({{"op", "failed"}}, "cannot open the display"));
    return 1;
  }
  if (scenario == "loads its page and is killed") {
    write_all(frame(loaded, "tarnwick://localhost/"));
    std::this_thread::sleep_for(200ms);
    ::kill(::getpid(), SIGKILL);
  }
  if (scenario == "a large call, then a small one") {
    // Arguments at the bridge's limit, slow to parse (every character escaped), sent together
    // with a small call after them.
    std::string escaped;
    while (escaped.size() + 6 < wp::kMaxBridgeBody - 16) escaped += "\\u00e9";
    nlohmann::json large = call;
    large["name"] = "large";
    nlohmann::json small = call;
    small["id"] = 2;
    small["name"] = "small";
    write_all(frame(large, "{\"s\":\"" + escaped + "\"}") + frame(small, "{}"));
  }
  if (scenario == "killed in the middle of a command") {
    write_all(frame(call, "{}"));
    std::this_thread::sleep_for(200ms);
    ::kill(::getpid(), SIGKILL);
  }
  char buffer[4096];
  while (::read(kSocket, buffer, sizeof buffer) > 0) {
  }
  return 0;
}

bool gone(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

class WindowFraming : public testing::Test {
 protected:
  WindowFraming() {
    main_.adopt_current_thread();
    hooks_.on_command = [this](CommandCall& call) {
      calls_.push_back(call.name);
      held_ = call.reply;  // answered once the window process is gone
      return true;
    };
    WindowProcessHost host;
    host.config = &config_;
    host.hooks = &hooks_;
    host.main = &main_;
    host.on_last_closed = [this] { ++closed_; };
    host.on_open_failed = [this](const std::string& reason) { failures_.push_back(reason); };
    host.on_window_lost = [this](const std::string& reason) { lost_.push_back(reason); };
    host.data_dir = "/nonexistent/data";
    host.cache_dir = "/nonexistent/cache";
    host.program = "/proc/self/exe";
    views_ = std::make_unique<WindowProcess>(host);
  }

  Status open_window(const std::string& scenario) {
    ::setenv(kScenario, scenario.c_str(), 1);
    return views_->create({"main", "index.html", "Probe", 320, 240, 0, 0});
  }

  AppConfig config_;
  AppHooks hooks_;
  MainThread main_;
  std::unique_ptr<WindowProcess> views_;
  std::vector<std::string> calls_;
  std::shared_ptr<Reply> held_;
  int closed_ = 0;
  std::vector<std::string> failures_;  // what on_open_failed was told
  std::vector<std::string> lost_;      // what on_window_lost was told
};

TEST_F(WindowFraming, AnythingMalformedEndsTheWindowProcessAndTheNextWindowStartsAFreshOne) {
  const char* scenarios[] = {
      "bad magic", "another version", "a body over the limit", "a header over the limit",
      "a header that is not JSON", "an unknown message", "a call without its id",
      "a call of more than the bridge's limit", "a frame cut off",
      "killed in the middle of a command"};
  pid_t previous = -1;
  for (const char* scenario : scenarios) {
    SCOPED_TRACE(scenario);
    int closed_before = closed_;
    ASSERT_TRUE(open_window(scenario).ok());
    pid_t pid = views_->pid();
    ASSERT_GT(pid, 0);
    EXPECT_NE(pid, previous);
    EXPECT_TRUE(views_->has("main"));
    EXPECT_TRUE(pump_until([&] { return closed_ == closed_before + 1; }))
        << "the window was not counted as closed";
    EXPECT_FALSE(views_->has("main"));
    EXPECT_EQ(views_->pid(), -1);
    EXPECT_TRUE(pump_until([&] { return gone(pid); })) << "the window process was not ended";
    EXPECT_FALSE(views_->eval("main", "1").ok());
    previous = pid;
  }
  // The command in flight when its window process died: its answer goes nowhere, and no
  // later window process gets it.
  EXPECT_EQ(calls_, std::vector<std::string>{"slow"});
  ASSERT_TRUE(held_);
  held_->resolve("too late");
  held_.reset();
  ASSERT_TRUE(open_window("well behaved").ok());
  EXPECT_TRUE(views_->has("main"));
  pid_t last = views_->pid();
  views_.reset();  // the tray's end goes away: end of file ends the window process
  EXPECT_TRUE(pump_until([&] { return gone(last); }));
}

TEST_F(WindowFraming, AWindowProgramThatCannotStartIsAFailureOfTheWindowNotOfTheTray) {
  WindowProcessHost host;
  host.config = &config_;
  host.hooks = &hooks_;
  host.main = &main_;
  host.program = "/nonexistent/tarnwick-tray-window";
  host.on_open_failed = [this](const std::string& reason) { failures_.push_back(reason); };
  WindowProcess views(host);
  Status made = views.create({"main", "index.html", "Probe", 320, 240, 0, 0});
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().rfind("cannot start the window program /nonexistent/tarnwick-tray-window", 0), 0u)
      << made.error();
  EXPECT_FALSE(views.has("main"));
  EXPECT_EQ(failures_, std::vector<std::string>{made.error()});  // said once, with the reason
}

// Parsing large arguments holds up neither the main loop nor the calls after them: the small call
// sent after the large one is handed to the program first, and the large one still arrives whole.
TEST_F(WindowFraming, ALargeCallHoldsUpNoCallAfterIt) {
  std::size_t large_length = 0;
  hooks_.on_command = [&](CommandCall& call) {
    calls_.push_back(call.name);
    if (call.name == "large") large_length = call.args.value("s", std::string()).size();
    call.reply->resolve(nullptr);
    return true;
  };
  ASSERT_TRUE(open_window("a large call, then a small one").ok());
  ASSERT_TRUE(pump_until([&] { return calls_.size() == 2; }));
  EXPECT_EQ(calls_, (std::vector<std::string>{"small", "large"}));
  EXPECT_GT(large_length, 2u * 1024 * 1024);  // each escape is one "é", two bytes
}

// A window that cannot open says why once; one whose page has loaded, or that the tray ends for
// what it sent, is no failure to open.
TEST_F(WindowFraming, AWindowThatCannotOpenIsReportedOnceWithItsReason) {
  struct Case {
    const char* scenario;
    const char* reason;  // none: no report
  };
  const Case cases[] = {
      {"ends before its page loads", "the window process ended with status 3 before its page loaded"},
      {"cannot show its window", "cannot open the display"},
      {"killed in the middle of a command", "the window process ended by signal 9 before its page loaded"},
      {"loads its page and is killed", nullptr},
      {"an unknown message", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    failures_.clear();
    int closed_before = closed_;
    ASSERT_TRUE(open_window(c.scenario).ok());
    pid_t pid = views_->pid();
    EXPECT_TRUE(pump_until([&] { return closed_ == closed_before + 1 && gone(pid); }));
    // The exit status comes from the thread that reaped it, just after: a report still on its way
    // would arrive within moments.
    pump_until([&] { return !failures_.empty(); }, c.reason != nullptr ? 10s : 1s);
    std::vector<std::string> expected;
    if (c.reason != nullptr) expected.push_back(c.reason);
    EXPECT_EQ(failures_, expected);
  }
}

// A window that closes itself (its page kept failing) says why, once, and is no failure to open;
// one the user closes is no news. Either way its process is ended as for any last window.
TEST_F(WindowFraming, AWindowThatClosesItselfSaysWhyOnce) {
  struct Case {
    const char* scenario;
    std::vector<std::string> lost;
  };
  const Case cases[] = {
      {"closes its window itself", {"its page kept failing"}},
      {"its window is closed by the user", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    lost_.clear();
    failures_.clear();
    int closed_before = closed_;
    ASSERT_TRUE(open_window(c.scenario).ok());
    pid_t pid = views_->pid();
    EXPECT_TRUE(pump_until([&] { return closed_ == closed_before + 1 && gone(pid); }));
    EXPECT_FALSE(views_->has("main"));
    pump_until([] { return false; }, 300ms);  // a second report would come now
    EXPECT_EQ(lost_, c.lost);
    EXPECT_TRUE(failures_.empty());
  }
}

}  // namespace
}  // namespace tw::shell::gtk

int main(int argc, char** argv) {
  if (const char* scenario = std::getenv(tw::shell::gtk::kScenario)) {
    return tw::shell::gtk::fake_window(scenario);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
