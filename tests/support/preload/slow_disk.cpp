// Preloaded into a test program (LD_PRELOAD) to make the disk slow for some files: each read from
// the start of such a file, and each fsync and rename of one, takes 2 s longer, as a disk that is
// spinning up or a network home would. The test names the files and folders with
// tarnwick_slow_disk_under(), whose presence also tells it that the library is loaded; until then
// nothing is slowed. The programs the test starts do not inherit the library.

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::chrono::seconds kDelay{2};

// Replaced whole on each change. Every list made stays in `all_lists` until the process ends, as
// other threads may still be reading an older one.
std::atomic<const std::vector<std::string>*> slow_paths{nullptr};
std::deque<std::vector<std::string>>& all_lists = *new std::deque<std::vector<std::string>>();

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

bool is_slow(const std::string& path) {
  const auto* slow = slow_paths.load();
  if (slow == nullptr) return false;
  for (const std::string& named : *slow) {
    if (path.compare(0, named.size(), named) != 0) continue;
    if (path.size() == named.size() || path[named.size()] == '/') return true;
  }
  return false;
}

bool slow_path(const char* path) {
  if (path == nullptr || slow_paths.load() == nullptr) return false;
  char resolved[PATH_MAX];
  // A file being made has no real path yet: its folder's does.
  std::string full = path;
  if (::realpath(path, resolved) != nullptr) full = resolved;
  return is_slow(full);
}

bool slow_descriptor(int fd) {
  if (slow_paths.load() == nullptr) return false;
  char target[PATH_MAX];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return false;
  return is_slow(std::string(target, static_cast<std::size_t>(n)));
}

void wait_for_the_disk() { std::this_thread::sleep_for(kDelay); }

// Children of the test (the stand-in agent, the command lines) run at the disk's own speed.
__attribute__((constructor)) void keep_from_children() { ::unsetenv("LD_PRELOAD"); }

}  // namespace

extern "C" {

// Slows `path` (an absolute path without symbolic links), and everything in it when it is a
// folder, from now on. Called before the test's threads touch those files.
void tarnwick_slow_disk_under(const char* path) {
  const auto* before = slow_paths.load();
  auto& now = before != nullptr ? all_lists.emplace_back(*before) : all_lists.emplace_back();
  now.emplace_back(path);
  slow_paths.store(&now);
}

ssize_t read(int fd, void* buffer, size_t size) {
  static auto real = next<ssize_t (*)(int, void*, size_t)>("read");
  if (slow_descriptor(fd) && ::lseek(fd, 0, SEEK_CUR) == 0) wait_for_the_disk();
  return real(fd, buffer, size);
}

int fsync(int fd) {
  static auto real = next<int (*)(int)>("fsync");
  if (slow_descriptor(fd)) wait_for_the_disk();
  return real(fd);
}

int rename(const char* from, const char* to) noexcept {
  static auto real = next<int (*)(const char*, const char*)>("rename");
  if (slow_path(from) || slow_path(to)) wait_for_the_disk();
  return real(from, to);
}

}  // extern "C"
