#include "app/in_order.h"

#include <deque>
#include <mutex>

#include "app/detached.h"

namespace tw {
namespace {

struct Lane {
  std::mutex lock;
  std::deque<std::function<void()>> jobs;
  bool draining = false;  // a thread runs the jobs
};

Lane& lane() {
  static auto* instance = new Lane;  // never freed: its thread may run until the end
  return *instance;
}

void drain(Lane& lane) {
  std::unique_lock<std::mutex> guard(lane.lock);
  while (!lane.jobs.empty()) {
    std::function<void()> job = std::move(lane.jobs.front());
    lane.jobs.pop_front();
    guard.unlock();
    try {
      job();
    } catch (...) {
      // The job's own; the jobs after it still run.
    }
    job = nullptr;  // what it holds goes before the next one starts
    guard.lock();
  }
  lane.draining = false;
}

}  // namespace

void run_in_order(std::function<void()> job) {
  Lane& queue = lane();
  {
    std::lock_guard<std::mutex> guard(queue.lock);
    queue.jobs.push_back(std::move(job));
    if (queue.draining) return;
    queue.draining = true;
  }
  run_detached([&queue] { drain(queue); });
}

}  // namespace tw
