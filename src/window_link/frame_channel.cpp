#include "window_link/frame_channel.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tw::window_link {

namespace {

// What one turn reads at most, so a peer sending large frames without pause cannot starve the
// loop's other work either.
constexpr std::size_t kReadPerTurn = 4 * 1024 * 1024;
// The pieces one write hands the socket at most.
constexpr std::size_t kPiecesPerWrite = 16;

using Weak = std::weak_ptr<FrameChannel>;

void free_weak(gpointer data) { delete static_cast<Weak*>(data); }

}  // namespace

// Both sources that take frames in: one main-loop turn of the channel they hold.
gboolean FrameChannel::take_turn(gpointer data) {
  auto self = static_cast<Weak*>(data)->lock();
  if (!self) return G_SOURCE_REMOVE;
  self->turn();
  return G_SOURCE_CONTINUE;
}

namespace {

}  // namespace

FrameChannel::FrameChannel(int fd, Limits limits, Handlers handlers)
    : limits_(limits), handlers_(std::move(handlers)), reader_(limits.max_body_in), fd_(fd) {}

std::shared_ptr<FrameChannel> FrameChannel::open(int fd, Limits limits, Handlers handlers) {
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::shared_ptr<FrameChannel> channel(new FrameChannel(fd, limits, std::move(handlers)));
  channel->read_on();
  return channel;
}

FrameChannel::~FrameChannel() {
  std::lock_guard<std::mutex> guard(lock_);
  stop_sources();
  if (fd_ >= 0) ::close(fd_);
}

// The sources hold the channel weakly: one that fires after the channel is gone removes itself.
// Each is removed by the code that stops it, the one being dispatched included.
void FrameChannel::read_on() {
  if (read_source_ != 0 || ended()) return;
  read_source_ = g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](gint, GIOCondition, gpointer data) { return take_turn(data); },
      new Weak(weak_from_this()), free_weak);
}

void FrameChannel::stop_reading() {
  if (read_source_ != 0) g_source_remove(std::exchange(read_source_, 0));
}

// Below the toolkit's drawing and every source of default priority: the frames left over wait
// until the rest of the loop has had its turn.
void FrameChannel::wait_a_turn() {
  if (turn_source_ != 0) return;
  turn_source_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, take_turn, new Weak(weak_from_this()),
                                 free_weak);
}

void FrameChannel::read_available() {
  char buffer[65536];
  std::size_t taken = 0;
  while (taken < kReadPerTurn && reader_.ready() < kFramesPerTurn) {
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      taken += static_cast<std::size_t>(n);
      if (Status fed = reader_.feed(std::string_view(buffer, static_cast<std::size_t>(n))); !fed) {
        return end(fed.error(), true);
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // End of file or an error: the frames already whole still count.
    std::string why = n == 0 ? (reader_.partial() ? "the other end stopped in the middle of a message"
                                                  : "the other end closed the connection")
                             : std::string("cannot read: ") + std::strerror(errno);
    if (peer_gone()) why = "the other end stopped reading";
    end_seen_ = why;
    return;
  }
}

void FrameChannel::turn() {
  if (!end_seen_) read_available();
  if (ended()) return;
  for (std::size_t handed = 0; handed < kFramesPerTurn; ++handed) {
    auto frame = reader_.next();
    if (!frame) break;
    handlers_.on_frame(std::move(*frame));
    if (ended()) return;
  }
  if (reader_.ready() > 0) {
    stop_reading();
    return wait_a_turn();
  }
  if (end_seen_) return end(*end_seen_, false);
  if (turn_source_ != 0) g_source_remove(std::exchange(turn_source_, 0));
  read_on();
}

Status FrameChannel::send(frames::Frame frame) {
  auto head = frames::encode_head(frame, limits_.max_body_out);
  if (!head) return fail(head.error());
  std::size_t size = head->size() + frame.body.size();
  std::lock_guard<std::mutex> guard(lock_);
  if (ended_ || write_failed_) return fail("the connection has ended");
  // One frame always fits an empty queue.
  if (queued_bytes_ > 0 && queued_bytes_ + size > limits_.max_queued) {
    write_failed_ = true;
    ::shutdown(fd_, SHUT_RDWR);  // the read side sees it and ends the channel on the main loop
    return fail("the other end stopped reading");
  }
  queued_.push_back(std::move(*head));
  if (!frame.body.empty()) queued_.push_back(std::move(frame.body));
  queued_bytes_ += size;
  if (!flush_locked()) return fail("the connection has ended");
  return {};
}

bool FrameChannel::flush_locked() {
  while (queued_bytes_ > 0) {
    iovec pieces[kPiecesPerWrite];
    std::size_t count = 0;
    for (auto piece = queued_.begin(); piece != queued_.end() && count < kPiecesPerWrite;
         ++piece, ++count) {
      std::size_t from = count == 0 ? queued_from_ : 0;
      pieces[count].iov_base = piece->data() + from;
      pieces[count].iov_len = piece->size() - from;
    }
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = count;
    ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      drop_written_locked(static_cast<std::size_t>(n));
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
  return true;
}

// A piece goes as soon as it is written whole, so what is held is what waits (and the written
// part of the one piece begun), however long the other end takes.
void FrameChannel::drop_written_locked(std::size_t written) {
  queued_bytes_ -= written;
  while (written > 0) {
    std::size_t left = queued_.front().size() - queued_from_;
    if (written < left) {
      queued_from_ += written;
      return;
    }
    written -= left;
    queued_.pop_front();
    queued_from_ = 0;
  }
}

bool FrameChannel::on_writable() {
  std::lock_guard<std::mutex> guard(lock_);
  if (ended_) {
    write_source_ = 0;
    return false;
  }
  flush_locked();
  bool more = queued_bytes_ > 0 && !write_failed_;
  if (!more) write_source_ = 0;
  return more;
}

std::size_t FrameChannel::held_bytes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return queued_bytes_ + queued_from_;
}

void FrameChannel::stop_sources() {
  stop_reading();
  if (turn_source_ != 0) g_source_remove(std::exchange(turn_source_, 0));
  if (write_source_ != 0) g_source_remove(std::exchange(write_source_, 0));
}

void FrameChannel::close() {
  std::lock_guard<std::mutex> guard(lock_);
  ended_ = true;
  stop_sources();
  queued_.clear();
  queued_bytes_ = 0;
  queued_from_ = 0;
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

bool FrameChannel::ended() const {
  std::lock_guard<std::mutex> guard(lock_);
  return ended_;
}

void FrameChannel::drain() {
  while (!ended()) {
    if (!end_seen_) read_available();
    while (!ended()) {
      auto frame = reader_.next();
      if (!frame) break;
      handlers_.on_frame(std::move(*frame));
    }
    if (ended()) return;
    if (end_seen_) return end(*end_seen_, false);
    pollfd readable = {fd_, POLLIN, 0};
    if (::poll(&readable, 1, 0) != 1) {
      // Nothing more and no end of file: another process holds the other end open.
      return end("the other end closed the connection", false);
    }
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
