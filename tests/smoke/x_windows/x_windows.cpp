#include "x_windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace tw::test {

namespace {

using DisplayHandle = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

// Windows come and go while a tool looks (another client's short-lived window, one that closes):
// a request about one already gone fails and the tool goes on, where Xlib's handler would end it.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

Result<DisplayHandle> open_display() {
  XSetErrorHandler(ignore_x_error);
  DisplayHandle display(XOpenDisplay(nullptr), &XCloseDisplay);
  if (!display) return fail("cannot open the display");
  return Result<DisplayHandle>(std::move(display));
}

// The display, for a tool that acts as the user's pointer or keyboard does.
Result<DisplayHandle> open_display_with_xtest() {
  auto display = open_display();
  if (!display.ok()) return display;
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display->get(), &event, &error, &major, &minor)) {
    return fail("the X server has no XTest");
  }
  return display;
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
  auto display = open_display_with_xtest();
  if (!display.ok()) return fail(display.error());
  Display* d = display->get();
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

Result<void> press_key(const char* key) {
  auto display = open_display_with_xtest();
  if (!display.ok()) return fail(display.error());
  Display* d = display->get();
  KeySym symbol = XStringToKeysym(key);
  KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(d, symbol);
  if (code == 0) return fail(std::string("no key named ") + key);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, 30);
  XSync(d, False);
  return {};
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

Result<int> focus_window(const char* title) {
  auto display = open_display();
  if (!display.ok()) return fail(display.error());
  Display* d = display->get();
  Window last = 0;
  int matched = for_windows_titled(d, title, true, [&](Window window) { last = window; });
  if (last != 0) XSetInputFocus(d, last, RevertToParent, CurrentTime);
  XSync(d, False);
  return matched;
}

Result<int> hold_other_window(const char* title) {
  auto display = open_display();
  if (!display.ok()) return fail(display.error());
  Display* d = display->get();
  Screen* screen = DefaultScreenOfDisplay(d);
  const int width = 240, height = 120;
  Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), WidthOfScreen(screen) - width,
                                      HeightOfScreen(screen) - height, width, height, 0,
                                      BlackPixelOfScreen(screen), WhitePixelOfScreen(screen));
  XStoreName(d, window, title);
  XSelectInput(d, window, StructureNotifyMask);
  XMapRaised(d, window);
  for (XEvent event{}; event.type != MapNotify;) XNextEvent(d, &event);
  XSetInputFocus(d, window, RevertToParent, CurrentTime);
  XSync(d, False);
  for (;;) pause();  // until a signal ends the process
}

Result<Repaints> count_repaints(const char* title, double seconds) {
  auto display = open_display();
  if (!display.ok()) return fail(display.error());
  Display* d = display->get();
  int event_base = 0, error_base = 0;
  if (!XDamageQueryExtension(d, &event_base, &error_base)) return fail("the X server has no Damage");
  std::vector<Damage> damages;
  for_windows_titled(d, title, true, [&](Window window) {
    damages.push_back(XDamageCreate(d, window, XDamageReportRawRectangles));
  });
  if (damages.empty()) return fail(std::string("no window titled ") + title);
  XSync(d, False);
  Repaints repaints;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type != event_base + XDamageNotify) continue;
      const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
      repaints.rectangles += 1;
      repaints.pixels += static_cast<long long>(notify.area.width) * notify.area.height;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd descriptor{ConnectionNumber(d), POLLIN, 0};
    poll(&descriptor, 1, static_cast<int>(left.count()));
  }
  for (Damage damage : damages) XDamageDestroy(d, damage);
  return repaints;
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

namespace {

FrameColours colours_of(XImage* image) {
  FrameColours out;
  std::map<std::uint32_t, int> counts;
  const long pixels = static_cast<long>(image->width) * image->height;
  long white = 0;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      auto rgb = static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff);  // a TrueColor screen
      ++counts[rgb];
      white += ((rgb >> 16) & 0xff) >= 230 && ((rgb >> 8) & 0xff) >= 230 && (rgb & 0xff) >= 230;
    }
  }
  for (const auto& [rgb, n] : counts) {
    if (n > out.commonest_share) {
      out.commonest = rgb;
      out.commonest_share = n;
    }
  }
  out.commonest_share /= static_cast<double>(pixels);
  out.near_white = static_cast<double>(white) / static_cast<double>(pixels);
  return out;
}

}  // namespace

Result<std::vector<FrameColours>> first_frames(const char* title, std::chrono::milliseconds wait,
                                               int count, std::chrono::milliseconds interval,
                                               const std::function<void()>& watching) {
  auto display = open_display();
  if (!display.ok()) return fail(display.error());
  Display* d = display->get();
  if (watching) watching();
  Window window = 0;
  auto until = std::chrono::steady_clock::now() + wait;
  while (window == 0) {
    for_windows_titled(d, title, true, [&](Window found) { window = found; });
    if (window != 0) break;
    if (std::chrono::steady_clock::now() > until) return fail(std::string("no window titled ") + title);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::vector<FrameColours> frames;
  for (int i = 0; i < count; ++i) {
    if (i > 0) std::this_thread::sleep_for(interval);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(d, window, &attributes) == 0) return fail("the window went away");
    XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return fail("the window cannot be read");
    frames.push_back(colours_of(image));
    XDestroyImage(image);
  }
  return frames;
}

}  // namespace tw::test
