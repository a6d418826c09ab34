#include "page_crashes.h"

namespace tw::window_program {

bool PageCrashes::may_reload_after(std::int64_t now_us) {
  while (!recent_.empty() && now_us - recent_.front() >= kCrashSpanUs) recent_.pop_front();
  recent_.push_back(now_us);
  return static_cast<int>(recent_.size()) < kCrashesToClose;
}

}  // namespace tw::window_program
