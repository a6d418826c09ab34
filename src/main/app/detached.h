#pragma once
// Work that may wait, started from a handler that must return at once.

#include <system_error>
#include <thread>
#include <utility>

#include "app/app.h"

namespace tw {

// Runs `work` on a new detached thread; a thread that cannot start ends the process.
template <class Work>
void run_detached(Work&& work) {
  try {
    std::thread(std::forward<Work>(work)).detach();
  } catch (const std::system_error&) {
    App::fatal("could not start a thread");
  }
}

}  // namespace tw
