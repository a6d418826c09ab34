#include "child_processes.h"

#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace tw::window_program {

std::vector<pid_t> child_processes_of(pid_t parent) {
  std::vector<pid_t> pids;
  std::error_code error;
  // A child may be started by any thread: each lists its own.
  for (const auto& task : std::filesystem::directory_iterator(
           "/proc/" + std::to_string(parent) + "/task", error)) {
    std::ifstream children(task.path() / "children");
    pid_t pid = 0;
    while (children >> pid) pids.push_back(pid);
  }
  return pids;
}

std::vector<pid_t> child_processes() { return child_processes_of(::getpid()); }

bool wait_for_child_processes(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (child_processes().empty()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The engine reaps its processes on GLib's worker thread, which tells nobody here: look again
    // after a moment, running what the loop has meanwhile.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace tw::window_program
