#include "web_process_memory.h"


#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tw::window_program {

namespace {

// The kernel's name of the engine's web process, cut to 15 bytes.
constexpr const char* kWebProcessName = "WebKitWebProces";

std::string first_line(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::optional<std::size_t> anonymous_kib(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/status");
  std::string key;
  std::size_t kib = 0;
  while (in >> key) {
    if (key == "RssAnon:" && in >> kib) return kib;
    in.ignore(1 << 16, '\n');
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> web_processes_anonymous_kib() {
  std::error_code error;
  std::optional<std::size_t> total;
  // A child may be started by any thread: each lists its own.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::istringstream children(first_line(task.path() / "children"));
    std::string pid;
    while (children >> pid) {
      if (first_line("/proc/" + pid + "/comm") != kWebProcessName) continue;
      if (auto kib = anonymous_kib(pid)) total = total.value_or(0) + *kib;
    }
  }
  return total;
}

}  // namespace tw::window_program
