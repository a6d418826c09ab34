// Runs a program with the probe's own standard streams and appends "maxrss_kib=N" to standard
// output. The benchmark measures peak memory through it because a child spawned straight from
// the benchmark counts the benchmark's own (much larger) memory until its exec.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[1], nullptr, nullptr, argv + 1, environ) != 0) return 1;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  std::printf("\nmaxrss_kib=%ld\n", usage.ru_maxrss);
  return 0;
}
