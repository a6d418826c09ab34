// Clicks a point of a top-level X window, found by its title, as a user's pointer would (XTest):
// the page benchmarks change views through the page's own links. Usage: x_click TITLE X Y, the
// point in the window's own coordinates; the pointer then moves to the screen's far corner.
// Exits 0 once the click was sent, 1 when no such window shows.
#include <cstdio>
#include <cstdlib>

#include "x_windows.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: x_click TITLE X Y\n");
    return 2;
  }
  auto clicked = tw::test::click_windows_at(argv[1], std::atoi(argv[2]), std::atoi(argv[3]), true);
  if (!clicked.ok()) {
    std::fprintf(stderr, "x_click: %s\n", clicked.error().c_str());
    return 2;
  }
  return *clicked > 0 ? 0 : 1;
}
