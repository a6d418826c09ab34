#pragma once
// One end of the socket between the tray and its window process, on the GLib main loop: frames in
// (handed to `on_frame` on the main thread) and frames out (from any thread, never blocking: what
// the socket does not take at once waits in a queue the main loop writes out).
//
// A main-loop turn hands on at most kFramesPerTurn frames. A peer that sends more at once waits:
// the rest are handed on in later turns, each after everything else the loop has to do (drawing,
// menus, the tray's own tasks), and nothing more is read until they are, so the peer's writes
// block instead of our memory growing.
//
// The channel ends once: at end of file, a read or write error, a frame that breaks the format or
// its limits (malformed), or too much waiting to be written; `on_end` then gets the reason, and no
// handler runs after it or after close().

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "window_link/window_frames.h"

namespace tw::window_link {

// The most frames one main-loop turn hands on.
inline constexpr std::size_t kFramesPerTurn = 64;

class FrameChannel : public std::enable_shared_from_this<FrameChannel> {
 public:
  struct Limits {
    std::size_t max_body_in = 0;   // frames we read
    std::size_t max_body_out = 0;  // frames we send
    // More than this waiting to be written means the other end has stopped reading.
    std::size_t max_queued = 256u * 1024 * 1024;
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

  // Queues the frame; its body is moved, never copied. Fails when the channel has ended or the
  // frame breaks the sending limit.
  Status send(frames::Frame frame);
  // Stops both directions and closes the socket; frames still queued are dropped. Main thread.
  void close();
  bool ended() const;
  // A write found the other end gone; the read side reports the end on the main loop.
  bool peer_gone() const;
  // The other end is known to be gone: hands on what it sent before it went, then ends the
  // channel, now rather than at the main loop's next look. Main thread, with a reference held.
  void drain();
  // The bytes held for writing: what waits, and the written part of a frame begun.
  std::size_t held_bytes() const;

 private:
  FrameChannel(int fd, Limits limits, Handlers handlers);
  // One turn: reads what has arrived (unless a turn's worth of frames waits already), hands on
  // at most kFramesPerTurn frames, then reads on, waits for the next turn, or ends.
  void turn();
  static int take_turn(void* data);  // a GSourceFunc
  void read_available();
  void read_on();
  void stop_reading();
  void wait_a_turn();
  // With lock_ held: writes what the socket takes now; arms the write watch for the rest.
  bool flush_locked();
  void drop_written_locked(std::size_t written);
  bool on_writable();
  void end(const std::string& why, bool malformed);
  void stop_sources();

  Limits limits_;
  Handlers handlers_;
  frames::Reader reader_;
  std::optional<std::string> end_seen_;  // the stream ended behind frames still to hand on
  mutable std::mutex lock_;
  int fd_ = -1;
  bool ended_ = false;
  std::deque<std::string> queued_;  // pieces (a frame's head, its body) not yet written whole
  std::size_t queued_from_ = 0;     // of the first piece, what is already written
  std::size_t queued_bytes_ = 0;    // what waits to be written, in all
  unsigned read_source_ = 0;
  unsigned turn_source_ = 0;
  unsigned write_source_ = 0;
  bool write_failed_ = false;
};

}  // namespace tw::window_link
