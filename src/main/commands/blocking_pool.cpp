#include "commands/blocking_pool.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

namespace tw {
namespace {

// How long an idle thread waits for more work before it ends.
constexpr std::chrono::seconds kIdleLife{10};
// JSON values are destroyed and written recursively; their depth is bounded where they are read.
constexpr std::size_t kStackBytes = 2 * 1024 * 1024;

struct Job {
  std::function<void()> work;
  std::function<void(std::string)> abandon;
};

class Pool {
 public:
  void submit(Job job) {
    std::unique_lock<std::mutex> guard(lock_);
    jobs_.push_back(std::move(job));
    // Every idle thread takes one queued job; start a thread for any job left over.
    if (idle_ >= jobs_.size()) {
      guard.unlock();
      ready_.notify_one();
      return;
    }
    if (start_thread()) {
      ++threads_;
      if (threads_ > most_threads_) most_threads_ = threads_;
      return;
    }
    if (threads_ > 0) return;  // a running thread takes it when it is free
    Job lost = std::move(jobs_.back());
    jobs_.pop_back();
    guard.unlock();
    if (lost.abandon) lost.abandon("the command's work could not start: no thread is available");
  }

  PoolFigures figures() {
    std::lock_guard<std::mutex> guard(lock_);
    return {threads_, idle_, most_threads_};
  }

 private:
  static void* thread_main(void* self) {
    static_cast<Pool*>(self)->serve();
    return nullptr;
  }

  bool start_thread() {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, kStackBytes);
    pthread_t thread;
    bool started = pthread_create(&thread, &attributes, &Pool::thread_main, this) == 0;
    pthread_attr_destroy(&attributes);
    return started;
  }

  void serve() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      ++idle_;
      bool got = ready_.wait_for(guard, kIdleLife, [this] { return !jobs_.empty(); });
      --idle_;
      if (!got) {
        --threads_;
        return;
      }
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      guard.unlock();
      try {
        job.work();
      } catch (...) {
        // run_blocking catches the job's own exceptions; this keeps the thread alive regardless.
      }
      job = Job{};  // release what the job holds before waiting again
      guard.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  std::size_t most_threads_ = 0;
};

Pool& pool() {
  static auto* instance = new Pool;  // never freed: detached threads use it until the end
  return *instance;
}

}  // namespace

std::string unfinished_job_text(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return std::string("the command's work ended without a result: ") + error.what();
  } catch (...) {
  }
  return "the command's work ended without a result";
}

void submit_blocking(std::function<void()> work, std::function<void(std::string)> abandon) {
  pool().submit(Job{std::move(work), std::move(abandon)});
}

PoolFigures blocking_pool_figures() { return pool().figures(); }

}  // namespace tw
