// Presses a key as a user's keyboard would (XTest), for the desktop scripts: it reaches the window
// that has the keyboard focus. Usage: x_key KEYSYM (an X keysym name: Left, Page_Down, a).
// Exits 0 once the key was sent.
#include <cstdio>

#include "x_windows.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: x_key KEYSYM\n");
    return 2;
  }
  if (auto pressed = tw::test::press_key(argv[1]); !pressed.ok()) {
    std::fprintf(stderr, "x_key: %s\n", pressed.error().c_str());
    return 2;
  }
  return 0;
}
