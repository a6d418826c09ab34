#pragma once
// When a window gives up on its page: a page that brings its web process down again and again
// (a crash at load, or over the engine's memory limit at once) would otherwise reload for ever.
// Pure: the window program's Windows keep one per window.

#include <cstdint>
#include <deque>

namespace tw::window_program {

// This many stops of a page within kCrashSpanUs close its window.
inline constexpr int kCrashesToClose = 3;
inline constexpr std::int64_t kCrashSpanUs = 60 * std::int64_t{1000000};

class PageCrashes {
 public:
  // The page's web process stopped at `now_us` (a monotonic clock): whether the page loads
  // again, or its window closes.
  bool may_reload_after(std::int64_t now_us);

 private:
  std::deque<std::int64_t> recent_;
};

}  // namespace tw::window_program
