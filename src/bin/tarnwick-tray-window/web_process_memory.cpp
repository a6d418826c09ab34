#include "web_process_memory.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "child_processes.h"

namespace tw::window_program {

namespace {

// The engine's web process program, as /proc/PID/exe names it.
constexpr const char* kWebProcessProgram = "WebKitWebProcess";
// What the kernel adds to that name once an upgrade has replaced the file.
constexpr std::string_view kReplaced = " (deleted)";

bool runs_web_process_program(pid_t pid) {
  std::error_code error;
  std::string program =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).filename();
  if (program.ends_with(kReplaced)) program.resize(program.size() - kReplaced.size());
  return !error && program == kWebProcessProgram;
}

// The engine's sandbox puts its own processes between us and the web process.
void add_descendants(pid_t pid, std::vector<pid_t>& found) {
  for (pid_t child : child_processes_of(pid)) {
    found.push_back(child);
    add_descendants(child, found);
  }
}

std::optional<std::size_t> anonymous_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  std::size_t kib = 0;
  while (in >> key) {
    if (key == "RssAnon:" && in >> kib) return kib;
    in.ignore(1 << 16, '\n');
  }
  return std::nullopt;
}

}  // namespace

std::vector<pid_t> web_process_ids() {
  std::vector<pid_t> descendants;
  add_descendants(::getpid(), descendants);
  std::vector<pid_t> web;
  for (pid_t pid : descendants) {
    if (runs_web_process_program(pid)) web.push_back(pid);
  }
  return web;
}

std::optional<std::size_t> web_processes_anonymous_kib() {
  std::optional<std::size_t> total;
  for (pid_t pid : web_process_ids()) {
    if (auto kib = anonymous_kib(pid)) total = total.value_or(0) + *kib;
  }
  return total;
}

}  // namespace tw::window_program
