// The single-instance socket: launch messages, the hand-over and which copy took it, stale sockets
// and locks, an instance that hands its place on, its folder.
#include "shell/gtk/single_instance.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "support/temp_home.h"

namespace tw::shell::gtk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Launches handed over to a running instance, as its listener delivers them.
class Inbox {
 public:
  std::function<void(Launch)> deliver() {
    return [this](Launch launch) {
      std::lock_guard<std::mutex> guard(lock_);
      launches_.push_back(std::move(launch));
      changed_.notify_all();
    };
  }
  std::vector<Launch> wait_for(std::size_t count) {
    std::unique_lock<std::mutex> held(lock_);
    changed_.wait_for(held, 30s, [&] { return launches_.size() >= count; });
    return launches_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Launch> launches_;
};

fs::path private_folder(const tw::test::TempHome& home) {
  fs::path folder = home.runtime_dir() / "dev.tarnwick.tray";
  EXPECT_TRUE(ensure_private_folder(folder).ok());
  return folder;
}

// An instance that answers launches, delivering them to its inbox.
struct RunningInstance {
  tw::test::TempHome home;
  fs::path folder = private_folder(home);
  Inbox inbox;
  std::unique_ptr<InstanceGuard> guard = listening();

  std::unique_ptr<InstanceGuard> listening() {
    auto claimed = InstanceGuard::claim(folder, {{"tray"}, "/"});
    if (!claimed.ok() || !claimed->guard) return nullptr;
    claimed->guard->listen(inbox.deliver());
    return std::move(claimed->guard);
  }
};

int connect_to(const fs::path& socket_path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.native().size() + 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

TEST(SingleInstance, LaunchMessagesKeepEveryByte) {
  const Launch launches[] = {
      {{"/usr/bin/tarnwick-tray"}, "/home/me"},
      {{"tray", "--hidden", "", "two words", "line\nfeed", "\xff\xfe not text"}, ""},
      {{}, "/"},
      {{"tray"}, "/home/me", "launcher-12_TIME3456"},
      {{}, "", "\xff token"},
  };
  for (const auto& launch : launches) {
    auto back = decode_launch(encode_launch(launch));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->argv, launch.argv);
    EXPECT_EQ(back->cwd, launch.cwd);
    EXPECT_EQ(back->activation_token, launch.activation_token);
  }
  // A launch without a token keeps the form an instance of an earlier build reads.
  EXPECT_EQ(encode_launch({{"a"}, "/"}), std::string("TWI1\0/\0a\0", 9));
  std::string good = encode_launch({{"a"}, "/"});
  for (std::string bad : {std::string(), std::string("TWI1"), good.substr(0, good.size() - 1),
                          "XXXX" + good.substr(4), std::string("TWI2\0token\0", 11)}) {
    EXPECT_FALSE(decode_launch(bad)) << bad;
  }
}

TEST(SingleInstance, TheLaunchTokenComesFromTheDesktopsVariables) {
  struct Case {
    std::optional<std::string> wayland, x11;
    std::string token;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, ""},
      {"wl-token", std::nullopt, "wl-token"},
      {std::nullopt, "x11_TIME5", "x11_TIME5"},
      {"wl-token", "x11_TIME5", "wl-token"},
      {"", "x11_TIME5", "x11_TIME5"},
  };
  for (const auto& c : cases) {
    tw::test::ScopedEnv wayland("XDG_ACTIVATION_TOKEN", c.wayland);
    tw::test::ScopedEnv x11("DESKTOP_STARTUP_ID", c.x11);
    EXPECT_EQ(launch_activation_token(), c.token);
  }
}

TEST(SingleInstance, ASecondLaunchHandsItsArgumentsAndFolderToTheFirst) {
  tw::test::TempHome home;
  fs::path folder = private_folder(home);
  auto first = InstanceGuard::claim(folder, {{"tray"}, "/first"});
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(first->guard);

  // The second launch waits while the first is still setting up, then gets through.
  auto second = std::async(std::launch::async, [&] {
    return InstanceGuard::claim(folder, {{"tray", "--hidden"}, "/second"});
  });
  EXPECT_EQ(second.wait_for(200ms), std::future_status::timeout);
  Inbox inbox;
  first->guard->listen(inbox.deliver());
  auto handed = second.get();
  ASSERT_TRUE(handed.ok()) << handed.error();
  EXPECT_FALSE(handed->guard);

  auto third = InstanceGuard::claim(folder, {{"tray"}, "/third", "third_TIME9"});
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_FALSE(third->guard);

  auto got = inbox.wait_for(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].argv, (std::vector<std::string>{"tray", "--hidden"}));
  EXPECT_EQ(got[0].cwd, "/second");
  EXPECT_EQ(got[1].cwd, "/third");
  EXPECT_EQ(got[0].activation_token, "");
  EXPECT_EQ(got[1].activation_token, "third_TIME9");
}

TEST(SingleInstance, ALaunchHandedToAnotherCopyLearnsWhichCopyRuns) {
  RunningInstance first;
  ASSERT_TRUE(first.guard);
  const fs::path& folder = first.folder;
  Inbox& inbox = first.inbox;

  // A running build from before the copies said who they are: its program as the system sees it.
  auto earlier = InstanceGuard::claim(folder, {{"tray"}, "/"});
  ASSERT_TRUE(earlier.ok()) << earlier.error();
  ASSERT_TRUE(earlier->answered_by);
  EXPECT_EQ(earlier->answered_by->program, fs::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(earlier->answered_by->build, "");

  const RunningCopy package{"/usr/bin/tarnwick-tray", "0.8.0+aaaaaaaaaaaa"};
  ASSERT_TRUE(first.guard->describe(package).ok());
  auto later = InstanceGuard::claim(folder, {{"tray"}, "/"});
  ASSERT_TRUE(later.ok()) << later.error();
  ASSERT_TRUE(later->answered_by);
  EXPECT_EQ(later->answered_by->program, package.program);
  EXPECT_EQ(later->answered_by->build, package.build);
  EXPECT_EQ(inbox.wait_for(2).size(), 2u);
}

TEST(SingleInstance, TheNoteOfAHandOverNamesTheCopyThatRunsWhenItIsAnother) {
  const RunningCopy self{"/usr/bin/tarnwick-tray", "0.8.1+bbbbbbbbbbbb"};
  struct Case {
    std::optional<RunningCopy> answered_by;
    std::string note;
  };
  const Case cases[] = {
      {self, ""},
      {std::nullopt, ""},
      {RunningCopy{"/home/me/.local/bin/tarnwick-tray", self.build},
       "Tarnwick 0.8.1+bbbbbbbbbbbb at /home/me/.local/bin/tarnwick-tray is already running; this "
       "launch went to it"},
      {RunningCopy{self.program, "0.8.0+aaaaaaaaaaaa"},
       "Tarnwick 0.8.0+aaaaaaaaaaaa at /usr/bin/tarnwick-tray is already running; this launch went "
       "to it"},
      {RunningCopy{"/usr/bin/tarnwick-tray (deleted)", ""},
       "Tarnwick at /usr/bin/tarnwick-tray (deleted) is already running (a build that does not say "
       "its version); this launch went to it"},
  };
  for (const Case& c : cases) EXPECT_EQ(handed_over_note(c.answered_by, self), c.note);
}

TEST(SingleInstance, AnInstanceThatStopsListeningLeavesLaterLaunchesWaitingForTheLock) {
  RunningInstance first;
  ASSERT_TRUE(first.guard);
  const fs::path& folder = first.folder;
  Inbox& inbox = first.inbox;
  first.guard->stop_listening();

  // A restart that fails listens again: later launches reach it.
  ASSERT_TRUE(first.guard->listen_again().ok());
  auto reached = InstanceGuard::claim(folder, {{"tray", "after"}, "/"});
  ASSERT_TRUE(reached.ok()) << reached.error();
  EXPECT_FALSE(reached->guard);
  EXPECT_EQ(inbox.wait_for(1).size(), 1u);

  first.guard->stop_listening();
  auto next = std::async(std::launch::async,
                         [&] { return InstanceGuard::claim(folder, {{"tray"}, "/"}); });
  EXPECT_EQ(next.wait_for(300ms), std::future_status::timeout);
  first.guard.reset();  // the instance ends: the waiting launch becomes the next one
  auto claimed = next.get();
  ASSERT_TRUE(claimed.ok()) << claimed.error();
  EXPECT_TRUE(claimed->guard);
}

TEST(SingleInstance, ASocketLeftByACrashedInstanceIsReplaced) {
  tw::test::TempHome home;
  fs::path folder = private_folder(home);
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = (folder / "instance.sock").string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // the file stays, nobody listens
  }
  auto first = InstanceGuard::claim(folder, {{"tray"}, "/"});
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(first->guard);
  Inbox inbox;
  first->guard->listen(inbox.deliver());
  auto second = InstanceGuard::claim(folder, {{"tray", "again"}, "/"});
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_FALSE(second->guard);
  EXPECT_EQ(inbox.wait_for(1).size(), 1u);
}

TEST(SingleInstance, ALockHeldForAMomentByAnotherProcessDoesNotTurnAStartIntoAHandOver) {
  tw::test::TempHome home;
  fs::path folder = private_folder(home);
  int held = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  auto start = std::async(std::launch::async,
                          [&] { return InstanceGuard::claim(folder, {{"tray"}, "/"}); });
  EXPECT_EQ(start.wait_for(200ms), std::future_status::timeout);
  ::close(held);
  auto claimed = start.get();
  ASSERT_TRUE(claimed.ok()) << claimed.error();
  EXPECT_TRUE(claimed->guard);
}

TEST(SingleInstance, AHolderThatEndsBeforeAnsweringLeavesTheLaunchToBecomeTheInstance) {
  tw::test::TempHome home;
  fs::path folder = private_folder(home);
  auto first = InstanceGuard::claim(folder, {{"tray"}, "/"});
  ASSERT_TRUE(first.ok() && first->guard);
  // Connected and waiting for the answer of a holder still setting up ...
  auto second = std::async(std::launch::async,
                           [&] { return InstanceGuard::claim(folder, {{"tray"}, "/"}); });
  EXPECT_EQ(second.wait_for(200ms), std::future_status::timeout);
  // ... which ends without ever listening.
  first->guard.reset();
  auto claimed = second.get();
  ASSERT_TRUE(claimed.ok()) << claimed.error();
  EXPECT_TRUE(claimed->guard);
}

TEST(SingleInstance, AnOversizedMessageIsDroppedAndTheListenerGoesOn) {
  RunningInstance first;
  ASSERT_TRUE(first.guard);
  const fs::path& folder = first.folder;
  Inbox& inbox = first.inbox;

  int fd = connect_to(folder / "instance.sock");
  std::string huge = encode_launch({{std::string(kMaxLaunchMessage, 'x')}, "/"});
  std::size_t sent = 0;
  while (sent < huge.size()) {
    ssize_t n = ::send(fd, huge.data() + sent, huge.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the listener hung up on us
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  char ack[8];
  EXPECT_LE(::recv(fd, ack, sizeof ack, 0), 0);  // no acknowledgement
  ::close(fd);

  auto next = InstanceGuard::claim(folder, {{"tray", "small"}, "/"});
  ASSERT_TRUE(next.ok()) << next.error();
  auto got = inbox.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].argv.back(), "small");
}

TEST(SingleInstance, TheFolderMustBeAPrivateFolderOfOurs) {
  tw::test::TempHome home;
  fs::path loose = home.home() / "loose";
  fs::create_directory(loose);
  ::chmod(loose.c_str(), 0755);
  ASSERT_TRUE(ensure_private_folder(loose).ok());
  struct stat st {};
  ::stat(loose.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  fs::path link = home.home() / "link";
  fs::create_directory_symlink(loose, link);
  EXPECT_FALSE(ensure_private_folder(link).ok());

  fs::path file = home.home() / "file";
  tw::test::write_text(file, "");
  EXPECT_FALSE(ensure_private_folder(file).ok());
}

TEST(SingleInstance, TheFolderIsUnderTheRuntimeFolderOrAPrivateOneInTheHome) {
  tw::test::TempHome home;
  std::string identifier = "dev.tarnwick.test";
  EXPECT_EQ(instance_folder(identifier).value(), home.runtime_dir() / identifier);

  // Never a shared folder such as /tmp, where another user could take the name first.
  fs::path fallback = home.cache_home() / identifier / "instance";
  for (std::optional<std::string> runtime :
       {std::optional<std::string>(), std::optional<std::string>("relative/run"),
        std::optional<std::string>((home.home() / "missing").string())}) {
    tw::test::ScopedEnv env("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(instance_folder(identifier).value(), fallback);
    for (const fs::path& level : {fallback.parent_path(), fallback}) {
      struct stat st {};
      ASSERT_EQ(::lstat(level.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u) << level;
    }
  }
  {
    tw::test::ScopedEnv env("XDG_RUNTIME_DIR", std::nullopt);
    fs::remove(fallback);
    fs::create_directory_symlink(home.home(), fallback);
    EXPECT_FALSE(instance_folder(identifier).ok());
  }
  EXPECT_FALSE(instance_folder("../escape").ok());
  EXPECT_FALSE(instance_folder("").ok());
}

// True once the listener has closed `fd` on us (within `patience`).
bool hung_up(int fd, std::chrono::seconds patience) {
  pollfd polled{fd, POLLIN, 0};
  if (::poll(&polled, 1, static_cast<int>(patience.count() * 1000)) <= 0) return false;
  char byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

TEST(SingleInstance, SlowAndIdleClientsNeverHoldUpARealLaunch) {
  RunningInstance first;
  ASSERT_TRUE(first.guard);
  const fs::path& folder = first.folder;
  Inbox& inbox = first.inbox;

  std::vector<int> idle;
  for (int i = 0; i < 20; ++i) idle.push_back(connect_to(folder / "instance.sock"));
  // A client that sends its message a byte at a time, never pausing long.
  int slow = connect_to(folder / "instance.sock");
  std::atomic<bool> cut_off{false};
  std::thread trickle([&] {
    std::string message = encode_launch({{"tray", std::string(200, 's')}, "/slow"});
    for (char byte : message) {
      if (::send(slow, &byte, 1, MSG_NOSIGNAL) != 1) {
        cut_off = true;
        return;
      }
      std::this_thread::sleep_for(100ms);
    }
  });

  auto handed = InstanceGuard::claim(folder, {{"tray", "real"}, "/real"});
  ASSERT_TRUE(handed.ok()) << handed.error();
  EXPECT_FALSE(handed->guard);
  auto got = inbox.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].cwd, "/real");

  // Each one's deadline covers its whole message: the trickle is cut off before it ends, and
  // the idle ones are let go.
  EXPECT_TRUE(hung_up(idle.front(), 15s));
  trickle.join();
  EXPECT_TRUE(cut_off);
  EXPECT_EQ(inbox.wait_for(1).size(), 1u);  // nothing of the slow one
  for (int fd : idle) ::close(fd);
  ::close(slow);
}

}  // namespace
}  // namespace tw::shell::gtk
