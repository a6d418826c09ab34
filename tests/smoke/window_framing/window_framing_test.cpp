// The tray's side of the window socket, driven by a window process that misbehaves: this program
// plays that process too (started by the tray's side with TARNWICK_FAKE_WINDOW naming what to
// send). Whatever arrives, the tray's side ends that process, counts its window as closed, drops
// answers still in flight and starts a fresh process for the next window, once the last one has
// gone; a window that could not open is reported once, with its reason; a flood of calls is
// capped; and no thread is needed for any of it. No display needed: the tray's side only needs
// the GLib main loop.

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <glib.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pump_until.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/window_process.h"
#include "window_link/build_identity.h"
#include "window_link/frame_channel.h"
#include "window_link/window_frames.h"
#include "window_link/window_protocol.h"

// While set, no thread of this process can start, as when the system's thread table is full.
std::atomic<bool> g_threads_fail{false};

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*run)(void*), void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static Create real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  if (g_threads_fail) return EAGAIN;
  return real(thread, attributes, run, argument);
}

namespace tw::shell::gtk {
namespace {

namespace wp = window_link::protocol;
using namespace std::chrono_literals;

constexpr const char* kScenario = "TARNWICK_FAKE_WINDOW";
constexpr int kSocket = 3;
constexpr int kFlood = 10000;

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

nlohmann::json call_header(std::int64_t id, const char* name) {
  return {{"op", "call"}, {"id", id}, {"label", "main"}, {"name", name}};
}

// The tray's frames as they come, until `done` says enough (false when the socket ends first).
template <class Done>
bool read_frames(Done done) {
  frames::Reader reader(wp::kMaxTrayBody);
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(kSocket, buffer, sizeof buffer);
    if (n <= 0 || !reader.feed(std::string_view(buffer, static_cast<std::size_t>(n))).ok()) {
      return false;
    }
    while (auto frame = reader.next()) {
      if (done(*frame)) return true;
    }
  }
}

// Ten thousand calls in one write. Those over the limit are refused at once; once they all have
// been, an asset request (which no limit holds back) has the test answer the rest. The tray's
// menu, evaluated as "menu" in the page, comes in between. Then a last call says what arrived,
// and its answer ends it.
int flood_calls() {
  std::string calls = frame({{"op", "page"}, {"label", "main"}, {"event", "loaded"}}, "tarnwick://localhost/");
  for (int id = 1; id <= kFlood; ++id) calls += frame(call_header(id, "flood"), "{}");
  write_all(calls);
  int refused = 0, answered = 0, before_menu = -1;
  std::string refusal;
  bool released = false;
  read_frames([&](const frames::Frame& got) {
    if (got.op() == "eval" && got.body == "menu" && before_menu < 0) before_menu = refused + answered;
    if (got.op() != "reply") return false;
    if (got.number("status") == 429) {
      ++refused;
      refusal = got.body;
    } else {
      ++answered;
    }
    if (!released && refused == kFlood - kMaxCallsWaiting) {
      released = true;
      write_all(frame({{"op", "asset_request"}, {"id", 1}}, "/release"));
    }
    return refused + answered >= kFlood;
  });
  nlohmann::json tally = {{"refused", refused}, {"answered", answered},
                          {"before_menu", before_menu}, {"refusal", refusal}};
  write_all(frame(call_header(kFlood + 2, "next"), tally.dump()));
  bool next_answered = read_frames([](const frames::Frame& got) {
    return got.op() == "reply" && got.number("id") == kFlood + 2;
  });
  return next_answered ? 0 : 5;
}

// The fake window process: says it is of the tray's build (unless the scenario says otherwise),
// sends what the scenario says, then waits for the end of the socket (or for the SIGKILL that
// should come first).
int fake_window(const std::string& scenario) {
  const nlohmann::json call = call_header(1, "slow");
  if (scenario == "another build") {
    write_all(frame({{"op", "hello"}, {"build", "0.0.1+000000000000"}}));
  } else if (scenario != "an earlier build") {
    write_all(frame({{"op", "hello"}, {"build", window_link::build_identity()}}));
  }
  if (scenario == "an earlier build") {
    write_all(frame({{"op", "page"}, {"label", "main"}, {"event", "loaded"}}, "tarnwick://localhost/"));
  }
  if (scenario == "ten thousand calls in one write") return flood_calls();
  if (scenario == "calls and waits for the answer") {
    write_all(frame(call_header(1, "ping"), "{}"));
    read_frames([](const frames::Frame& got) { return got.op() == "reply" && got.number("id") == 1; });
    write_all(frame(call_header(2, "answered"), "{}"));
  }
  if (scenario == "takes a second to end" || scenario == "never ends by itself") {
    write_all(frame({{"op", "page"}, {"label", "main"}, {"event", "loaded"}}, "tarnwick://localhost/"));
    write_all(frame({{"op", "closed"}, {"label", "main"}}));
    read_frames([](const frames::Frame&) { return false; });
    if (scenario == "never ends by itself") {
      ::alarm(60);  // should the tray's kill never come
      ::pause();
    }
    std::this_thread::sleep_for(1s);
    return 0;
  }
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
    host_ = host;
    views_ = std::make_unique<WindowProcess>(host);
  }

  Status open_window(const std::string& scenario) {
    ::setenv(kScenario, scenario.c_str(), 1);
    return views_->create({"main", "index.html", "Probe", 320, 240, 0, 0});
  }
  Status prepare_window(const std::string& scenario) {
    ::setenv(kScenario, scenario.c_str(), 1);
    return views_->prepare({"main", "index.html", "Probe", 320, 240, 0, 0});
  }

  AppConfig config_;
  AppHooks hooks_;
  MainThread main_;
  WindowProcessHost host_;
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

bool failures_expected(const std::string& scenario, const char* reason) {
  return reason != nullptr || scenario == "another build" || scenario == "an earlier build";
}

// A window that cannot open says why once; one whose page has loaded, or that the tray ends for
// what it sent, is no failure to open; one of another build says so.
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
      {"another build", nullptr},  // the reason below
      {"an earlier build", nullptr},
  };
  const std::string ours = window_link::build_identity();
  const std::string another = "the window program /proc/self/exe is from another build "
                              "(0.0.1+000000000000) than this tray (" + ours +
                              "): quit Tarnwick and start it again";
  const std::string earlier = "the window program /proc/self/exe is from an earlier build than "
                              "this tray (" + ours + "): quit Tarnwick and start it again";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    failures_.clear();
    int closed_before = closed_;
    ASSERT_TRUE(open_window(c.scenario).ok());
    pid_t pid = views_->pid();
    EXPECT_TRUE(pump_until([&] { return closed_ == closed_before + 1 && gone(pid); }));
    // The exit status comes from the thread that reaped it, just after: a report still on its way
    // would arrive within moments.
    pump_until([&] { return !failures_.empty(); }, failures_expected(c.scenario, c.reason) ? 10s : 1s);
    std::vector<std::string> expected;
    if (c.reason != nullptr) expected.push_back(c.reason);
    if (std::string(c.scenario) == "another build") expected.push_back(another);
    if (std::string(c.scenario) == "an earlier build") expected.push_back(earlier);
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

// A page that calls without waiting for its answers: 64 calls wait at once and the rest are
// refused, each main-loop turn takes a bounded number of frames (the menu's action gets its turn
// between them), and the calls after the flood are answered.
TEST_F(WindowFraming, AFloodOfCallsIsCappedAndTheTrayGoesOnAnsweringItsMenuAndTheNextCall) {
  std::vector<std::shared_ptr<Reply>> flood;
  std::optional<nlohmann::json> tally;
  std::size_t waiting_at_release = 0;
  hooks_.on_command = [&](CommandCall& call) {
    if (call.name == "flood") {
      // The menu's action is posted to the main loop as the flood begins.
      if (flood.empty()) main_.post([this] { views_->eval("main", "menu").ok(); });
      flood.push_back(call.reply);
    } else if (call.name == "next") {
      tally = call.args;
      call.reply->resolve(nullptr);
    }
    return true;
  };
  config_.asset = [&](const std::string&) -> std::optional<Asset> {
    waiting_at_release = flood.size();
    for (auto& reply : flood) reply->resolve(nullptr);
    flood.clear();
    return std::nullopt;
  };
  ASSERT_TRUE(open_window("ten thousand calls in one write").ok());
  ASSERT_TRUE(pump_until([&] { return tally.has_value(); }, 60s)) << "no call after the flood";
  EXPECT_EQ(waiting_at_release, static_cast<std::size_t>(kMaxCallsWaiting));
  EXPECT_EQ((*tally)["refused"], kFlood - kMaxCallsWaiting);
  EXPECT_EQ((*tally)["answered"], kMaxCallsWaiting);
  EXPECT_EQ((*tally)["refusal"], nlohmann::json(too_many_calls_error()).dump());
  std::printf("the menu's action came after %d answers\n", (*tally)["before_menu"].get<int>());
  EXPECT_GE((*tally)["before_menu"], 0);
  EXPECT_LE((*tally)["before_menu"], static_cast<int>(window_link::kFramesPerTurn));
}

// Only one window process works over the page's data: a window opened again at once starts its
// process when the last one has gone, by itself or killed 5 s after it was told to end.
TEST_F(WindowFraming, AWindowOpenedAgainAtOnceStartsItsProcessOnceTheLastOneHasGone) {
  for (const char* scenario : {"takes a second to end", "never ends by itself"}) {
    SCOPED_TRACE(scenario);
    int closed_before = closed_;
    ASSERT_TRUE(open_window(scenario).ok());
    pid_t old = views_->pid();
    ASSERT_GT(old, 0);
    ASSERT_TRUE(pump_until([&] { return closed_ == closed_before + 1; }));
    ASSERT_TRUE(open_window("well behaved").ok());
    EXPECT_TRUE(views_->has("main"));
    EXPECT_EQ(views_->pid(), -1) << "started beside the one still ending";
    ASSERT_TRUE(pump_until([&] { return views_->pid() > 0; }, 20s));
    EXPECT_TRUE(gone(old));
    views_->eval("main", "1").ok();  // its messages waited for it
    views_.reset();
    views_ = std::make_unique<WindowProcess>(host_);
  }
  EXPECT_TRUE(failures_.empty()) << failures_.front();
}

// No thread is needed to start, hear and end a window process: where none can start (a full
// thread table), the window still works and the tray goes on.
TEST_F(WindowFraming, AWindowOpensWorksAndEndsWhenNoThreadCanStart) {
  hooks_.on_command = [this](CommandCall& call) {
    calls_.push_back(call.name);
    call.reply->resolve(nullptr);
    return true;
  };
  g_threads_fail = true;
  ASSERT_TRUE(open_window("calls and waits for the answer").ok());
  pid_t pid = views_->pid();
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(pump_until([&] { return calls_.size() == 2; }));
  EXPECT_EQ(calls_, (std::vector<std::string>{"ping", "answered"}));
  views_.reset();
  EXPECT_TRUE(pump_until([&] { return gone(pid); })) << "the window process was not reaped";
  g_threads_fail = false;
}

// Nobody asked for a window made ready: its process failing is no failure to open, and no window
// closes. One that works is the process the window then opens in.
TEST_F(WindowFraming, AWindowMadeReadyOpensInItsProcessAndOneThatFailsIsNoFailure) {
  for (const char* scenario : {"ends before its page loads", "cannot show its window"}) {
    SCOPED_TRACE(scenario);
    ASSERT_TRUE(prepare_window(scenario).ok());
    pid_t pid = views_->pid();
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(views_->has("main"));
    EXPECT_TRUE(pump_until([&] { return views_->pid() == -1 && gone(pid); }));
    pump_until([&] { return !failures_.empty(); }, 1s);
    EXPECT_EQ(failures_, std::vector<std::string>{});
    EXPECT_EQ(closed_, 0);
  }
  ASSERT_TRUE(prepare_window("well behaved").ok());
  pid_t ready = views_->pid();
  ASSERT_TRUE(prepare_window("well behaved").ok());  // the menu shown again
  EXPECT_EQ(views_->pid(), ready);
  ASSERT_TRUE(open_window("well behaved").ok());
  EXPECT_TRUE(views_->has("main"));
  EXPECT_EQ(views_->pid(), ready);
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
