// Preloaded into a test of the notifications (LD_PRELOAD): records the thread that makes each
// libnotify notification (notify_notification_new) and the one that releases it (its finalize),
// so the test can tell how many live and on how many threads they were made and released; and,
// while the test asks, fails every thread start (pthread_create), as a full thread table would.
// The programs the test starts do not inherit the library.

#include <dlfcn.h>
#include <errno.h>
#include <glib-object.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

std::mutex lock;
long created = 0;
long released = 0;
std::vector<pid_t> threads;  // every thread that made or released one, once each
std::atomic<bool> failing_thread_starts{false};

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

void seen_on_this_thread() {
  pid_t thread = ::gettid();
  if (std::find(threads.begin(), threads.end(), thread) == threads.end()) threads.push_back(thread);
}

void on_released(gpointer, GObject*) {
  std::lock_guard<std::mutex> guard(lock);
  ++released;
  seen_on_this_thread();
}

__attribute__((constructor)) void keep_from_children() { ::unsetenv("LD_PRELOAD"); }

}  // namespace

extern "C" {

struct NotificationThreads {
  long created;
  long released;
  int thread_count;
  pid_t first_thread;  // the first thread that made one
};

// What the library has seen so far.
NotificationThreads tarnwick_notification_threads() {
  std::lock_guard<std::mutex> guard(lock);
  return {created, released, static_cast<int>(threads.size()), threads.empty() ? 0 : threads[0]};
}

// While `fail` is set, every new thread fails to start with EAGAIN.
void tarnwick_fail_thread_starts(int fail) { failing_thread_starts = fail != 0; }

GObject* notify_notification_new(const char* summary, const char* body, const char* icon) {
  static auto real = next<GObject* (*)(const char*, const char*, const char*)>(
      "notify_notification_new");
  GObject* made = real(summary, body, icon);
  if (made == nullptr) return made;
  {
    std::lock_guard<std::mutex> guard(lock);
    ++created;
    seen_on_this_thread();
  }
  g_object_weak_ref(made, on_released, nullptr);
  return made;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) noexcept {
  static auto real = next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>(
      "pthread_create");
  if (failing_thread_starts) return EAGAIN;
  return real(thread, attributes, start, argument);
}

}  // extern "C"
