// Preloaded into a program under test (LD_PRELOAD) to kill it part-way through its writes: the
// process is killed with SIGKILL in place of the Nth rename (KILL_BEFORE_RENAME=N, counting from
// 1) whose target's file name is KILL_RENAME_TARGET, as a crash or a power cut would stop it
// between two atomic writes. Without those variables every rename goes through unchanged.

#include <dlfcn.h>
#include <signal.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<long> renames_seen{0};

bool is_target(const char* to) {
  const char* name = std::getenv("KILL_RENAME_TARGET");
  if (name == nullptr || to == nullptr) return false;
  const char* slash = std::strrchr(to, '/');
  return std::strcmp(slash != nullptr ? slash + 1 : to, name) == 0;
}

void maybe_kill(const char* to) {
  const char* at = std::getenv("KILL_BEFORE_RENAME");
  if (at == nullptr || !is_target(to)) return;
  if (renames_seen.fetch_add(1) + 1 == std::atol(at)) ::raise(SIGKILL);
}

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int rename(const char* from, const char* to) noexcept {
  static auto real = next<int (*)(const char*, const char*)>("rename");
  maybe_kill(to);
  return real(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) noexcept {
  static auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
  maybe_kill(to);
  return real(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to,
              unsigned flags) noexcept {
  static auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  maybe_kill(to);
  return real(from_dir, from, to_dir, to, flags);
}

}  // extern "C"
