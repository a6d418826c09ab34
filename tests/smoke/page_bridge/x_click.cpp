#include "x_click.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <string>

namespace tw::shell::gtk {

void click_window_at(const char* title, double x, double y) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count; ++i) {
      char* name = nullptr;
      bool match = XFetchName(display, children[i], &name) != 0 && name != nullptr &&
                   std::string(name) == title;
      if (name != nullptr) XFree(name);
      if (!match) continue;
      // Windows overlap without a window manager: this one goes on top first.
      XRaiseWindow(display, children[i]);
      XSync(display, False);
      int screen_x = 0, screen_y = 0;
      Window child = 0;
      XTranslateCoordinates(display, children[i], root, static_cast<int>(x), static_cast<int>(y),
                            &screen_x, &screen_y, &child);
      XTestFakeMotionEvent(display, -1, screen_x, screen_y, CurrentTime);
      XTestFakeButtonEvent(display, 1, True, CurrentTime);
      XTestFakeButtonEvent(display, 1, False, CurrentTime);
    }
    if (children != nullptr) XFree(children);
  }
  XSync(display, False);
  XCloseDisplay(display);
}

}  // namespace tw::shell::gtk
