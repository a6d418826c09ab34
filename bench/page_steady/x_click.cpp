// Clicks a point of a top-level X window, found by its title, as a user's pointer would (XTest):
// the page benchmarks change views through the page's own links. Usage: x_click TITLE X Y, the
// point in the window's own coordinates; the pointer then moves to the screen's far corner.
// Exits 0 once the click was sent.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool has_title(Display* display, Window window, const std::string& title) {
  char* name = nullptr;
  bool same = XFetchName(display, window, &name) != 0 && name != nullptr && title == name;
  if (name != nullptr) XFree(name);
  return same;
}

Window find_window(Display* display, const std::string& title) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr, found = 0;
  unsigned count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
        attributes.map_state == IsViewable && has_title(display, children[i], title)) {
      found = children[i];
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: x_click TITLE X Y\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x_click: cannot open the display\n");
    return 2;
  }
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    std::fprintf(stderr, "x_click: the X server has no XTest\n");
    XCloseDisplay(display);
    return 2;
  }
  Window window = find_window(display, argv[1]);
  if (window == 0) {
    XCloseDisplay(display);
    return 1;
  }
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), std::atoi(argv[2]),
                        std::atoi(argv[3]), &x, &y, &child);
  XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, 30);
  // The pointer leaves the window, so no hover state stays lit over what is measured.
  Screen* screen = DefaultScreenOfDisplay(display);
  XTestFakeMotionEvent(display, DefaultScreen(display), WidthOfScreen(screen) - 1,
                       HeightOfScreen(screen) - 1, 30);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
