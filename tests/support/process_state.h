#pragma once
// What another process of ours inherited or set up, read from /proc: the signals it ignores and
// where its descriptors lead.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace tw::test {

// Whether `pid` ignores `signal`; none when its status cannot be read.
inline std::optional<bool> ignores_signal(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigIgn:", 0) == 0) {
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
    }
  }
  return std::nullopt;
}

// What descriptor `fd` of `pid` leads to ("/dev/null", "socket:[…]", a path), or "" when closed.
inline std::string descriptor_target(pid_t pid, int fd) {
  std::error_code error;
  return std::filesystem::read_symlink(
             "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error)
      .string();
}

}  // namespace tw::test
