// The blocking pool: slow jobs never hold up another, and a job that throws still answers.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "commands/blocking_pool.h"

namespace tw {
namespace {

struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  int finished = 0;

  void wait_open() {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return open; });
  }
  void finish() {
    {
      std::lock_guard<std::mutex> guard(lock);
      ++finished;
    }
    changed.notify_all();
  }
  bool wait_finished(int count) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(20), [&] { return finished >= count; });
  }
};

TEST(BlockingPool, SlowJobsNeverHoldUpAnother) {
  auto gate = std::make_shared<Gate>();
  for (int i = 0; i < 10; ++i) {
    run_blocking<int>(
        [gate] {
          gate->wait_open();
          return 1;
        },
        [gate](Result<int>, bool) { gate->finish(); });
  }
  auto quick = std::make_shared<Gate>();
  run_blocking<int>([] { return 2; }, [quick](Result<int> value, bool finished) {
    EXPECT_EQ(value.value_or(0), 2);
    EXPECT_TRUE(finished);
    quick->finish();
  });
  EXPECT_TRUE(quick->wait_finished(1));
  {
    std::lock_guard<std::mutex> guard(gate->lock);
    EXPECT_EQ(gate->finished, 0);
    gate->open = true;
  }
  gate->changed.notify_all();
  EXPECT_TRUE(gate->wait_finished(10));
}

TEST(BlockingPool, AJobThatThrowsEndsWithoutAResult) {
  auto done = std::make_shared<Gate>();
  std::string text;
  bool finished = true;
  run_blocking<int>([]() -> int { throw std::runtime_error("disk on fire"); },
                    [&, done](Result<int> value, bool ended) {
                      text = value.error();
                      finished = ended;
                      done->finish();
                    });
  ASSERT_TRUE(done->wait_finished(1));
  EXPECT_EQ(text, "the command's work ended without a result: disk on fire");
  EXPECT_FALSE(finished);
}

}  // namespace
}  // namespace tw
