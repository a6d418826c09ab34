// Moves the keyboard focus between top-level X windows as a user would, for the desktop scripts
// and the page benchmarks (they run without a window manager). Usage:
//   x_focus TITLE          gives the focus to the shown window titled TITLE; exits 1 when none
//   x_focus --other TITLE  opens a small window titled TITLE, gives it the focus and keeps it
//                          until the process is ended
#include <cstdio>
#include <cstring>

#include "x_windows.h"

int main(int argc, char** argv) {
  const bool other = argc == 3 && std::strcmp(argv[1], "--other") == 0;
  if (argc != 2 && !other) {
    std::fprintf(stderr, "usage: x_focus TITLE | x_focus --other TITLE\n");
    return 2;
  }
  auto focused = other ? tw::test::hold_other_window(argv[2]) : tw::test::focus_window(argv[1]);
  if (!focused.ok()) {
    std::fprintf(stderr, "x_focus: %s\n", focused.error().c_str());
    return 2;
  }
  return *focused > 0 ? 0 : 1;
}
