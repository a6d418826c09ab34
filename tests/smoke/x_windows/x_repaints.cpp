// Counts what the X server sees drawn into a top-level window over a while (Damage), for the page
// benchmarks: how often and how much of the window its program repaints. Usage: x_repaints TITLE
// SECONDS; prints "RECTANGLES PIXELS". Exits 1 when no such window shows.
#include <cstdio>
#include <cstdlib>

#include "x_windows.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: x_repaints TITLE SECONDS\n");
    return 2;
  }
  auto repaints = tw::test::count_repaints(argv[1], std::atof(argv[2]));
  if (!repaints.ok()) {
    std::fprintf(stderr, "x_repaints: %s\n", repaints.error().c_str());
    return 1;
  }
  std::printf("%ld %lld\n", repaints->rectangles, repaints->pixels);
  return 0;
}
