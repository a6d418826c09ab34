#pragma once
// Runs work on the GTK main thread. A call made on the main thread runs inline (posting and
// waiting there would deadlock); a call from another thread is posted to the main loop and its
// caller waits. Once the loop has stopped, waiting callers are released with a fallback value.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace tw::shell::gtk {

class MainThread {
 public:
  MainThread() : main_id_(std::this_thread::get_id()) {}
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  // Makes the calling thread the main thread (the one that runs the loop).
  void adopt_current_thread() { main_id_ = std::this_thread::get_id(); }
  bool on_main() const { return std::this_thread::get_id() == main_id_; }

  // Queues `task` on the default main context; never waits, never runs inline.
  void post(std::function<void()> task);

  // Starts `start` on the main thread and waits until it calls the completion it was given
  // (possibly later, from a signal handler). Returns `if_stopped` when the loop ends first.
  // Must not be called on the main thread unless `start` completes before returning.
  template <class R>
  R await(std::function<void(std::function<void(R)>)> start, R if_stopped) {
    struct Job {
      std::optional<R> result;
    };
    auto job = std::make_shared<Job>();
    auto done = [this, job](R value) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (job->result) return;
        job->result.emplace(std::move(value));
      }
      changed_.notify_all();
    };
    if (on_main()) {
      start(done);
    } else {
      post([start = std::move(start), done]() mutable { start(done); });
    }
    std::unique_lock<std::mutex> held(lock_);
    changed_.wait(held, [&] { return job->result.has_value() || stopped_; });
    if (job->result) return std::move(*job->result);
    return if_stopped;
  }

  // Runs `task` on the main thread and returns its value.
  template <class R>
  R call(std::function<R()> task, R if_stopped) {
    if (on_main()) return task();
    return await<R>([task = std::move(task)](std::function<void(R)> done) { done(task()); },
                    std::move(if_stopped));
  }

  // The loop has ended: release every waiting caller.
  void stop();
  bool stopped() const;

 private:
  std::thread::id main_id_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool stopped_ = false;
};

}  // namespace tw::shell::gtk
