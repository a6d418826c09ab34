#pragma once
// A clock that moves only when the test says so.

#include <mutex>

#include "state/clock.h"

namespace tw::test {

class ManualClock final : public Clock {
 public:
  time_point now() const override {
    std::lock_guard<std::mutex> guard(lock_);
    return now_;
  }
  void advance(std::chrono::milliseconds by) {
    std::lock_guard<std::mutex> guard(lock_);
    now_ += by;
  }

 private:
  mutable std::mutex lock_;
  time_point now_ = std::chrono::steady_clock::now();
};

}  // namespace tw::test
