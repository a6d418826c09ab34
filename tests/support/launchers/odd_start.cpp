// odd_start: starts a program the way a careless launcher might, to test what our programs make of
// the process state that exec keeps.
// Usage: odd_start ignore-sigchld|close-stdio PROGRAM [ARGUMENT...]
//   ignore-sigchld  SIGCHLD ignored, so the kernel reaps the program's children itself
//   close-stdio     descriptors 0, 1 and 2 closed

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: odd_start ignore-sigchld|close-stdio PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  if (std::strcmp(argv[1], "ignore-sigchld") == 0) {
    ::signal(SIGCHLD, SIG_IGN);
  } else if (std::strcmp(argv[1], "close-stdio") == 0) {
    for (int fd = 0; fd <= 2; ++fd) ::close(fd);
  } else {
    std::fprintf(stderr, "odd_start: unknown way \"%s\"\n", argv[1]);
    return 2;
  }
  ::execv(argv[2], argv + 2);
  std::perror("odd_start: exec");  // lost when the streams are closed; the status still says it
  return 127;
}
