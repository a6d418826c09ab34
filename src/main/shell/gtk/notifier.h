#pragma once
// Desktop notifications through libnotify. Showing one is a synchronous D-Bus call, so they are
// shown one after another on a thread of their own; the caller never waits.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "common/result.h"

namespace tw::shell::gtk {

class Notifier {
 public:
  // The most notifications waiting at once; more are refused rather than piled up.
  static constexpr std::size_t kMaxWaiting = 32;

  explicit Notifier(std::string app_name) : app_name_(std::move(app_name)) {}
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Queues one notification. The body is shown as plain text (markup is escaped).
  Status notify(const std::string& title, const std::string& body);

 private:
  struct Note {
    std::string title;
    std::string body;
  };
  void run();

  std::string app_name_;
  std::mutex lock_;
  std::condition_variable waiting_;
  std::deque<Note> queue_;
  bool started_ = false;
};

}  // namespace tw::shell::gtk
