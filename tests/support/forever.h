#pragma once
// Objects that the tray's detached threads may still use after a test has ended: built once and
// never freed, yet reachable from a global list, so the leak checker does not report them.

#include <mutex>
#include <utility>
#include <vector>

namespace tw::test {

template <class T, class... Args>
T& make_forever(Args&&... args) {
  static std::mutex lock;
  static auto* kept = new std::vector<void*>();
  T* object = new T(std::forward<Args>(args)...);
  std::lock_guard<std::mutex> guard(lock);
  kept->push_back(object);
  return *object;
}

}  // namespace tw::test
