// The first frames of a window as it opens: prints "watching" once it watches the display, waits
// for a window with the title to be mapped, then prints one line per picture: the share of
// near-white pixels, the commonest colour and its share.
// Usage: x_first_frames TITLE COUNT INTERVAL_MS. Exits 1 when no such window maps within 90 s.
#include <cstdio>
#include <cstdlib>

#include "x_windows.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: x_first_frames TITLE COUNT INTERVAL_MS\n");
    return 2;
  }
  auto frames = tw::test::first_frames(argv[1], std::chrono::seconds(90), std::atoi(argv[2]),
                                       std::chrono::milliseconds(std::atoi(argv[3])), [] {
                                         std::printf("watching\n");
                                         std::fflush(stdout);
                                       });
  if (!frames.ok()) {
    std::fprintf(stderr, "x_first_frames: %s\n", frames.error().c_str());
    return 1;
  }
  for (const auto& frame : *frames) {
    std::printf("white %.4f commonest #%06x %.4f\n", frame.near_white,
                static_cast<unsigned>(frame.commonest), frame.commonest_share);
  }
  return 0;
}
