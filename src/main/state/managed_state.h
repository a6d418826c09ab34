#pragma once
// The process-wide state the tray's threads share. Each record has its own lock; no code path
// ever holds two of them at once.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "state/clock.h"
#include "state/tray_status.h"

namespace tw {

struct Current {
  std::mutex lock;
  TrayStatus status = TrayStatus::stopped();
};

struct Alerts {
  std::mutex lock;
  std::uint8_t value = kAlertsUnknown;
  std::optional<Clock::time_point> hold_until;
};

struct Pending {
  std::mutex lock;
  std::vector<UpdateNotice> items;
  std::vector<std::string> notified;  // only ever grows: each update is announced once per run
};

// A channel of empty messages: many senders, one receiver, never blocks a sender.
class PollWakeChannel {
 public:
  void send() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      ++queued_;
    }
    ready_.notify_one();
  }

  // Waits up to `timeout` for a message; drains every queued message. True when woken.
  bool wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(lock_);
    bool woken = ready_.wait_for(guard, timeout, [this] { return queued_ > 0 || closed_; });
    bool had = queued_ > 0;
    queued_ = 0;
    return woken && had;
  }

  // Drops every queued message without waiting.
  void drain() {
    std::lock_guard<std::mutex> guard(lock_);
    queued_ = 0;
  }

  // Called when the last sender is gone.
  void close() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      closed_ = true;
    }
    ready_.notify_all();
  }
  bool closed() {
    std::lock_guard<std::mutex> guard(lock_);
    return closed_;
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::size_t queued_ = 0;
  bool closed_ = false;
};

// The registered sending end of PollWake.
struct PollWake {
  std::shared_ptr<PollWakeChannel> channel;
};

}  // namespace tw
