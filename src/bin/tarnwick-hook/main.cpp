#include <cstdio>
#include <cstring>

#include "app_identity.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("tarnwick-hook %s\n", tw::identity::kVersion);
  }
  return 0;
}
