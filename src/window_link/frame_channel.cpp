#include "window_link/frame_channel.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tw::window_link {

namespace {

// What one wake-up of the main loop reads at most, so a peer sending without pause cannot
// starve the loop's other work.
constexpr std::size_t kReadPerWakeup = 4 * 1024 * 1024;
// More than this waiting to be written means the peer has stopped reading.
constexpr std::size_t kMaxQueued = 256u * 1024 * 1024;

using Weak = std::weak_ptr<FrameChannel>;

void free_weak(gpointer data) { delete static_cast<Weak*>(data); }

}  // namespace

FrameChannel::FrameChannel(int fd, Limits limits, Handlers handlers)
    : limits_(limits), handlers_(std::move(handlers)), reader_(limits.max_body_in), fd_(fd) {}

std::shared_ptr<FrameChannel> FrameChannel::open(int fd, Limits limits, Handlers handlers) {
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::shared_ptr<FrameChannel> channel(new FrameChannel(fd, limits, std::move(handlers)));
  channel->start_reading();
  return channel;
}

FrameChannel::~FrameChannel() {
  std::lock_guard<std::mutex> guard(lock_);
  stop_sources();
  if (fd_ >= 0) ::close(fd_);
}

// The sources hold the channel weakly: one that fires after the channel is gone removes itself.
void FrameChannel::start_reading() {
  read_source_ = g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](gint, GIOCondition, gpointer data) -> gboolean {
        auto self = static_cast<Weak*>(data)->lock();
        return self && self->on_readable() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      new Weak(weak_from_this()), free_weak);
}

bool FrameChannel::on_readable() {
  char buffer[65536];
  std::size_t taken = 0;
  while (taken < kReadPerWakeup) {
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      taken += static_cast<std::size_t>(n);
      if (Status fed = reader_.feed(std::string_view(buffer, static_cast<std::size_t>(n))); !fed) {
        end(fed.error(), true);
        return false;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // End of file or an error: the frames already whole still count.
    std::string why = n == 0 ? (reader_.partial() ? "the other end stopped in the middle of a message"
                                                  : "the other end closed the connection")
                             : std::string("cannot read: ") + std::strerror(errno);
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (write_failed_) why = "the other end stopped reading";
    }
    while (auto frame = reader_.next()) {
      if (ended()) return false;
      handlers_.on_frame(std::move(*frame));
    }
    end(why, false);
    return false;
  }
  while (auto frame = reader_.next()) {
    if (ended()) return false;
    handlers_.on_frame(std::move(*frame));
  }
  return !ended();
}

Status FrameChannel::send(const frames::Frame& frame) {
  auto bytes = frames::encode(frame, limits_.max_body_out);
  if (!bytes) return fail(bytes.error());
  std::lock_guard<std::mutex> guard(lock_);
  if (ended_ || write_failed_) return fail("the connection has ended");
  if (queued_.size() - queued_from_ + bytes->size() > kMaxQueued) {
    write_failed_ = true;
    ::shutdown(fd_, SHUT_RDWR);  // the read side sees it and ends the channel on the main loop
    return fail("the other end stopped reading");
  }
  queued_ += *bytes;
  if (!flush_locked()) return fail("the connection has ended");
  return {};
}

bool FrameChannel::flush_locked() {
  while (queued_from_ < queued_.size()) {
    ssize_t n = ::send(fd_, queued_.data() + queued_from_, queued_.size() - queued_from_,
                       MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      queued_from_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (write_source_ == 0) {
        write_source_ = g_unix_fd_add_full(
            G_PRIORITY_DEFAULT, fd_, G_IO_OUT,
            [](gint, GIOCondition, gpointer data) -> gboolean {
              auto self = static_cast<Weak*>(data)->lock();
              return self && self->on_writable() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
            },
            new Weak(weak_from_this()), free_weak);
      }
      return true;
    }
    write_failed_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    return false;
  }
  queued_.clear();
  queued_from_ = 0;
  if (queued_.capacity() > 1024 * 1024) queued_.shrink_to_fit();
  return true;
}

bool FrameChannel::on_writable() {
  std::lock_guard<std::mutex> guard(lock_);
  if (ended_) {
    write_source_ = 0;
    return false;
  }
  flush_locked();
  bool more = queued_from_ < queued_.size() && !write_failed_;
  if (!more) write_source_ = 0;
  return more;
}

void FrameChannel::stop_sources() {
  if (read_source_ != 0) g_source_remove(std::exchange(read_source_, 0));
  if (write_source_ != 0) g_source_remove(std::exchange(write_source_, 0));
}

void FrameChannel::close() {
  std::lock_guard<std::mutex> guard(lock_);
  ended_ = true;
  stop_sources();
  queued_.clear();
  queued_.shrink_to_fit();
  queued_from_ = 0;
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

bool FrameChannel::ended() const {
  std::lock_guard<std::mutex> guard(lock_);
  return ended_;
}

void FrameChannel::drain() {
  while (on_readable()) {
    pollfd readable = {fd_, POLLIN, 0};
    if (::poll(&readable, 1, 0) == 1) continue;
    // Nothing more and no end of file: another process holds the other end open.
    end("the other end closed the connection", false);
    return;
  }
}

bool FrameChannel::peer_gone() const {
  std::lock_guard<std::mutex> guard(lock_);
  return write_failed_;
}

void FrameChannel::end(const std::string& why, bool malformed) {
  if (ended()) return;
  close();
  if (handlers_.on_end) handlers_.on_end(why, malformed);
}

}  // namespace tw::window_link
