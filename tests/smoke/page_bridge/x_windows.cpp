#include "x_windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <functional>
#include <string>

namespace tw::shell::gtk {

namespace {

// Calls `each` with every top-level window titled `title`.
void for_windows_titled(Display* display, const char* title, const std::function<void(Window)>& each) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return;
  for (unsigned i = 0; i < count; ++i) {
    char* name = nullptr;
    bool match = XFetchName(display, children[i], &name) != 0 && name != nullptr &&
                 std::string(name) == title;
    if (name != nullptr) XFree(name);
    if (match) each(children[i]);
  }
  if (children != nullptr) XFree(children);
}

}  // namespace

void click_window_at(const char* title, double x, double y) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  for_windows_titled(display, title, [&](Window window) {
    // Windows overlap without a window manager: this one goes on top first.
    XRaiseWindow(display, window);
    XSync(display, False);
    int screen_x = 0, screen_y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), static_cast<int>(x),
                          static_cast<int>(y), &screen_x, &screen_y, &child);
    XTestFakeMotionEvent(display, -1, screen_x, screen_y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
  });
  XSync(display, False);
  XCloseDisplay(display);
}

bool shows_over(const char* dialog, const char* parent) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  Window parent_window = 0;
  for_windows_titled(display, parent, [&](Window window) { parent_window = window; });
  bool over = false;
  for_windows_titled(display, dialog, [&](Window window) {
    Window transient_for = 0;
    over = over || (XGetTransientForHint(display, window, &transient_for) != 0 &&
                    transient_for == parent_window && parent_window != 0);
  });
  XCloseDisplay(display);
  return over;
}

}  // namespace tw::shell::gtk
