#pragma once
// Waiting on the default main context (the main thread's, where the GTK backend posts its
// results) for what a test expects, with a deadline that holds on a busy machine.

#include <glib.h>

#include <chrono>
#include <thread>

namespace tw::shell::gtk {

// Runs the default main context until `done` holds; false once `limit` passes without it.
template <class Done>
bool pump_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace tw::shell::gtk
