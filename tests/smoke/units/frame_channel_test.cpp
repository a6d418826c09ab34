// One end of the window socket, writing: a reader that keeps up, however slowly, gets every frame
// whole and in order, and what the channel holds for it stays within its limit.
#include "window_link/frame_channel.h"

#include "pump_until.h"

#include <gtest/gtest.h>
#include <glib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tw::window_link {
namespace {

using namespace std::chrono_literals;

// Reads the other end only as far as it is allowed to, as a slow reader would.
class MeteredReader {
 public:
  explicit MeteredReader(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~MeteredReader() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stop_ = true;
    }
    changed_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
  }
  void allow(std::size_t bytes) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      allowed_ += bytes;
    }
    changed_.notify_all();
  }
  bool caught_up() {
    std::lock_guard<std::mutex> guard(lock_);
    return read_ == allowed_;
  }
  std::vector<frames::Frame> frames() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::move(frames_);
  }

 private:
  void run() {
    frames::Reader reader(1 << 20);
    char buffer[16384];
    for (;;) {
      std::size_t may = 0;
      {
        std::unique_lock<std::mutex> held(lock_);
        changed_.wait(held, [&] { return stop_ || read_ < allowed_; });
        if (stop_) return;
        may = std::min(allowed_ - read_, sizeof buffer);
      }
      ssize_t n = ::read(fd_, buffer, may);
      if (n <= 0) return;
      std::lock_guard<std::mutex> guard(lock_);
      read_ += static_cast<std::size_t>(n);
      if (!reader.feed(std::string_view(buffer, static_cast<std::size_t>(n))).ok()) return;
      while (auto frame = reader.next()) frames_.push_back(std::move(*frame));
    }
  }

  int fd_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::size_t allowed_ = 0;
  std::size_t read_ = 0;
  bool stop_ = false;
  std::vector<frames::Frame> frames_;
  std::thread thread_;
};

using shell::gtk::pump_until;

TEST(FrameChannel, AReaderThatKeepsUpSlowlyGetsEveryFrameAndTheQueueStaysWithinItsLimit) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  constexpr std::size_t kBody = 64 * 1024;
  constexpr std::size_t kLimit = 2 * 1024 * 1024;
  auto channel = FrameChannel::open(pair[0], {64, kBody, kLimit}, {});
  MeteredReader reader(pair[1]);
  // A backlog of a megabyte that never drains: each step adds a frame and the reader takes as
  // much as one.
  int sent = 0;
  std::vector<std::size_t> sizes;
  auto send_one = [&] {
    frames::Frame frame = frames::make("eval", {{"id", sent}}, std::string(kBody, static_cast<char>('a' + sent % 26)));
    sizes.push_back(frames::encode(frame, kBody)->size());
    ++sent;
    return channel->send(std::move(frame)).ok();
  };
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(send_one());
  std::size_t most_held = 0;
  for (int step = 0; step < 256; ++step) {
    ASSERT_TRUE(send_one()) << "step " << step;
    reader.allow(sizes[step]);
    ASSERT_TRUE(pump_until([&] { return reader.caught_up(); })) << "step " << step;
    most_held = std::max(most_held, channel->held_bytes());
  }
  EXPECT_LE(most_held, kLimit) << "the written part of the queue is kept";

  for (std::size_t i = 256; i < sizes.size(); ++i) reader.allow(sizes[i]);
  ASSERT_TRUE(pump_until([&] { return reader.caught_up() && channel->held_bytes() == 0; }));
  auto got = reader.frames();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(sent));
  for (int id = 0; id < sent; ++id) {
    EXPECT_EQ(got[id].number("id"), id);
    EXPECT_EQ(got[id].body, std::string(kBody, static_cast<char>('a' + id % 26)));
  }
}

}  // namespace
}  // namespace tw::window_link
