#include "x_windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace tw::test {

namespace {

using DisplayHandle = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

Result<DisplayHandle> open_display() {
  DisplayHandle display(XOpenDisplay(nullptr), &XCloseDisplay);
  if (!display) return fail("cannot open the display");
  return Result<DisplayHandle>(std::move(display));
}

// Calls `each` with every top-level window titled `title`; with `shown_only`, only mapped ones.
int for_windows_titled(Display* display, const char* title, bool shown_only,
                       const std::function<void(Window)>& each) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return 0;
  int matched = 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (shown_only && (XGetWindowAttributes(display, children[i], &attributes) == 0 ||
                       attributes.map_state != IsViewable)) {
      continue;
    }
    char* name = nullptr;
    bool match = XFetchName(display, children[i], &name) != 0 && name != nullptr &&
                 std::string(name) == title;
    if (name != nullptr) XFree(name);
    if (match) {
      ++matched;
      each(children[i]);
    }
  }
  if (children != nullptr) XFree(children);
  return matched;
}

}  // namespace

Result<int> click_windows_at(const char* title, int x, int y, bool pointer_leaves) {
  auto display = open_display();
  if (!display.ok()) return fail(display.error());
  Display* d = display->get();
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
    return fail("the X server has no XTest");
  }
  int clicked = for_windows_titled(d, title, true, [&](Window window) {
    // Windows overlap without a window manager: this one goes on top first.
    XRaiseWindow(d, window);
    XSync(d, False);
    int screen_x = 0, screen_y = 0;
    Window child = 0;
    XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &screen_x, &screen_y, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), screen_x, screen_y, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, 30);
  });
  if (pointer_leaves) {
    Screen* screen = DefaultScreenOfDisplay(d);
    XTestFakeMotionEvent(d, DefaultScreen(d), WidthOfScreen(screen) - 1,
                         HeightOfScreen(screen) - 1, 30);
  }
  XSync(d, False);
  return clicked;
}

Result<int> close_windows(const char* title) {
  auto display = open_display();
  if (!display.ok()) return fail(display.error());
  Display* d = display->get();
  Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  Atom delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
  int asked = for_windows_titled(d, title, true, [&](Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &event);
  });
  XSync(d, False);
  return asked;
}

bool shows_over(const char* dialog, const char* parent) {
  auto display = open_display();
  if (!display.ok()) return false;
  Display* d = display->get();
  Window parent_window = 0;
  for_windows_titled(d, parent, false, [&](Window window) { parent_window = window; });
  bool over = false;
  for_windows_titled(d, dialog, false, [&](Window window) {
    Window transient_for = 0;
    over = over || (XGetTransientForHint(d, window, &transient_for) != 0 &&
                    transient_for == parent_window && parent_window != 0);
  });
  return over;
}

}  // namespace tw::test
