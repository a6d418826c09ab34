#include "page_data_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

namespace tw::window_program {

bool hold_page_data(const std::string& data_dir, std::chrono::milliseconds limit) {
  if (data_dir.empty()) return false;
  std::filesystem::path lock_path = std::filesystem::path(data_dir).lexically_normal();
  if (!lock_path.has_filename()) lock_path = lock_path.parent_path();
  lock_path += ".lock";
  std::error_code error;
  std::filesystem::create_directories(lock_path.parent_path(), error);
  // Held until the process ends; close-on-exec keeps it out of the engine's processes.
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::close(fd);
  return false;
}

}  // namespace tw::window_program
