#pragma once
// The application handle every part of the tray's core receives: the shell, the clock, the
// program's arguments and the managed state, looked up by type.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/shell.h"
#include "state/clock.h"

namespace tw {

class App {
 public:
  App(shell::Shell& shell, const Clock& clock, std::vector<std::string> args)
      : shell_(shell), clock_(clock), args_(std::move(args)) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  shell::Shell& shell() const { return shell_; }
  const Clock& clock() const { return clock_; }
  const std::vector<std::string>& args() const { return args_; }

  // Registers one record of type T; a type is registered once.
  template <class T>
  void manage(std::shared_ptr<T> record) {
    std::lock_guard<std::mutex> guard(lock_);
    auto [it, inserted] = state_.emplace(std::type_index(typeid(T)), std::move(record));
    if (!inserted) fatal("managed state registered twice");
  }

  // The record of type T; looking up a type never registered is a fatal error.
  template <class T>
  T& state() const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = state_.find(std::type_index(typeid(T)));
    if (it == state_.end()) fatal("managed state looked up before it was registered");
    return *static_cast<T*>(it->second.get());
  }

  template <class T>
  bool has_state() const {
    std::lock_guard<std::mutex> guard(lock_);
    return state_.count(std::type_index(typeid(T))) != 0;
  }

  [[noreturn]] static void fatal(const char* what) {
    std::fprintf(stderr, "tarnwick-tray: fatal: %s\n", what);
    std::fflush(stderr);
    std::_Exit(70);
  }

 private:
  shell::Shell& shell_;
  const Clock& clock_;
  std::vector<std::string> args_;
  mutable std::mutex lock_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
};

}  // namespace tw
