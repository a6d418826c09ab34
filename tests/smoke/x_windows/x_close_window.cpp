// Closes a top-level X window as a user would (WM_DELETE_WINDOW), found by its title.
// Usage: x_close_window TITLE. Exits 0 when at least one window was asked to close.
#include <cstdio>

#include "x_windows.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: x_close_window TITLE\n");
    return 2;
  }
  auto asked = tw::test::close_windows(argv[1]);
  if (!asked.ok()) {
    std::fprintf(stderr, "x_close_window: %s\n", asked.error().c_str());
    return 2;
  }
  return *asked > 0 ? 0 : 1;
}
