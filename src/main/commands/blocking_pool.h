#pragma once
// The pool of blocking threads behind the page's task commands. It grows with demand: a job
// never waits for another job to finish (a command line may run for minutes, a folder dialog
// waits on a person), and idle threads end after a while.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/result.h"

namespace tw {

// What a job gives its continuation when it ended without a result (it threw).
std::string unfinished_job_text(const std::exception_ptr& failure);

// Runs `work` on a pool thread. When no thread can run it at all, `abandon` gets the reason on the
// calling thread instead.
void submit_blocking(std::function<void()> work, std::function<void(std::string)> abandon);

// Runs `job` on a pool thread, then `done` on the same thread with its value, or with the
// description of a job that ended without one. Returns at once; nothing escapes as an exception.
template <class T>
void run_blocking(std::function<T()> job, std::function<void(Result<T>, bool finished)> done) {
  auto shared_done = std::make_shared<std::function<void(Result<T>, bool)>>(std::move(done));
  submit_blocking(
      [job = std::move(job), shared_done] {
        std::exception_ptr failure;
        std::optional<T> value;
        try {
          value.emplace(job());
        } catch (...) {
          failure = std::current_exception();
        }
        if (value) {
          (*shared_done)(Result<T>(std::move(*value)), true);
        } else {
          (*shared_done)(Result<T>(fail(unfinished_job_text(failure))), false);
        }
      },
      [shared_done](std::string reason) { (*shared_done)(Result<T>(fail(reason)), false); });
}

// Threads of the pool now, and those among them waiting for work (for benchmarks).
struct PoolFigures {
  std::size_t threads = 0;
  std::size_t idle = 0;
  std::size_t most_threads = 0;  // the largest number alive at once so far
};
PoolFigures blocking_pool_figures();

}  // namespace tw
