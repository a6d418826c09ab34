#pragma once
// One end of the socket between the tray and its window process, on the GLib main loop: frames in
// (handed to `on_frame` on the main thread) and frames out (from any thread, never blocking: what
// the socket does not take at once waits in a queue the main loop writes out).
//
// The channel ends once: at end of file, a read or write error, a frame that breaks the format or
// its limits (malformed), or too much waiting to be written; `on_end` then gets the reason, and no
// handler runs after it or after close().

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "window_link/window_frames.h"

namespace tw::window_link {

class FrameChannel : public std::enable_shared_from_this<FrameChannel> {
 public:
  struct Limits {
    std::size_t max_body_in = 0;   // frames we read
    std::size_t max_body_out = 0;  // frames we send
  };
  struct Handlers {
    std::function<void(frames::Frame frame)> on_frame;
    std::function<void(const std::string& why, bool malformed)> on_end;
  };

  // Takes `fd` (a connected stream socket, made non-blocking here) and starts reading on the
  // default main context. Call on the main thread.
  static std::shared_ptr<FrameChannel> open(int fd, Limits limits, Handlers handlers);
  ~FrameChannel();
  FrameChannel(const FrameChannel&) = delete;
  FrameChannel& operator=(const FrameChannel&) = delete;

  // Queues the frame. Fails when the channel has ended or the frame breaks the sending limit.
  Status send(const frames::Frame& frame);
  // Stops both directions and closes the socket; frames still queued are dropped. Main thread.
  void close();
  bool ended() const;
  // A write found the other end gone; the read side reports the end on the main loop.
  bool peer_gone() const;
  // The other end is known to be gone: hands on what it sent before it went, then ends the
  // channel, now rather than at the main loop's next look. Main thread, with a reference held.
  void drain();

 private:
  FrameChannel(int fd, Limits limits, Handlers handlers);
  void start_reading();
  bool on_readable();
  bool on_writable();
  // With lock_ held: writes what the socket takes now; arms the write watch for the rest.
  bool flush_locked();
  void end(const std::string& why, bool malformed);
  void stop_sources();

  Limits limits_;
  Handlers handlers_;
  frames::Reader reader_;
  mutable std::mutex lock_;
  int fd_ = -1;
  bool ended_ = false;
  std::string queued_;          // bytes not yet written
  std::size_t queued_from_ = 0; // of queued_, what is already written
  unsigned read_source_ = 0;
  unsigned write_source_ = 0;
  bool write_failed_ = false;
};

}  // namespace tw::window_link
