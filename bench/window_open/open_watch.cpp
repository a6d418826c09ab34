// Times one opening of a window from outside: makes the request itself (a menu item chosen over
// the panel's bus, or a program started), then watches the X server until a window titled TITLE
// is mapped, and LOG (TARNWICK_TEST_LOAD_LOG) until it says the first bridge call was answered
// ("replied …") and the page has painted its first frame ("painted …", which the window waits
// for before it shows).
//
// Prints one line, milliseconds from the request: "map M reply R painted P" (R is "-" when no
// call was answered within 5 s of the paint).
//
// Usage: open_watch TITLE LOG menu BUS_NAME MENU_PATH ITEM_LABEL MENU_OPEN_MS
//        open_watch TITLE LOG run PROGRAM [ARGS...]
// "menu" first does what a panel does as its menu opens (AboutToShow and "opened" on the root),
// waits MENU_OPEN_MS, then sends the item's "clicked" (the request) and the root's "closed".
// "run" starts PROGRAM (the request); one still running once the window painted is ended then.
// Exits 1 when the page has not painted within 60 s.
#include <X11/Xlib.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

bool titled(Display* display, Window window, const std::string& title) {
  char* name = nullptr;
  bool match = XFetchName(display, window, &name) != 0 && name != nullptr && title == name;
  if (name != nullptr) XFree(name);
  return match;
}

// What the tray's test log gains from now on, read as it is appended.
class LogTail {
 public:
  explicit LogTail(const char* path) : file_(path) { file_.seekg(0, std::ios::end); }
  bool is_open() const { return file_.is_open(); }
  void read_on() {
    file_.clear();
    char buffer[4096];
    while (file_.read(buffer, sizeof buffer) || file_.gcount() > 0) {
      added_.append(buffer, static_cast<std::size_t>(file_.gcount()));
      file_.clear();
    }
  }
  // Whether a line added begins with `start`.
  bool has_line(const std::string& start) const {
    return added_.rfind(start, 0) == 0 || added_.find("\n" + start) != std::string::npos;
  }

 private:
  std::ifstream file_;
  std::string added_;
};

bool menu_event(GDBusConnection* bus, const char* name, const char* path, int id,
                const char* event) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, name, path, "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", id, event, g_variant_new_int32(0), 0u), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (reply == nullptr) {
    std::fprintf(stderr, "open_watch: the menu's %s failed: %s\n", event, error->message);
    g_error_free(error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

// The id of the menu item labelled `label` in a (ia{sv}av) layout node, or -1.
int item_labelled(GVariant* node, const char* label) {
  gint32 id = 0;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &id, &properties, &children);
  const char* text = nullptr;
  int found = g_variant_lookup(properties, "label", "&s", &text) && std::strcmp(text, label) == 0
                  ? id
                  : -1;
  for (gsize i = 0; found < 0 && i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    found = item_labelled(child, label);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
  return found;
}

int menu_item(GDBusConnection* bus, const char* name, const char* path, const char* label) {
  const char* wanted[] = {"label", nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, name, path, "com.canonical.dbusmenu", "GetLayout",
      g_variant_new("(ii^as)", 0, -1, wanted), G_VARIANT_TYPE("(u(ia{sv}av))"),
      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
  if (reply == nullptr) return -1;
  GVariant* layout = g_variant_get_child_value(reply, 1);
  int id = item_labelled(layout, label);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return id;
}

bool about_to_show(GDBusConnection* bus, const char* name, const char* path) {
  GVariant* reply = g_dbus_connection_call_sync(bus, name, path, "com.canonical.dbusmenu",
                                                "AboutToShow", g_variant_new("(i)", 0), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
  return reply != nullptr;
}

long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || (std::strcmp(argv[3], "menu") == 0 && argc != 8) ||
      (std::strcmp(argv[3], "menu") != 0 && std::strcmp(argv[3], "run") != 0)) {
    std::fprintf(stderr,
                 "usage: open_watch TITLE LOG menu BUS_NAME MENU_PATH ITEM_LABEL MENU_OPEN_MS\n"
                 "       open_watch TITLE LOG run PROGRAM [ARGS...]\n");
    return 2;
  }
  const std::string title = argv[1];
  LogTail log(argv[2]);
  if (!log.is_open()) {
    std::fprintf(stderr, "open_watch: cannot read %s\n", argv[2]);
    return 1;
  }
  const bool menu = std::strcmp(argv[3], "menu") == 0;

  XSetErrorHandler(ignore_x_error);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "open_watch: cannot open the display\n");
    return 1;
  }
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  GDBusConnection* bus = nullptr;
  if (menu) {
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr || !about_to_show(bus, argv[4], argv[5]) ||
        !menu_event(bus, argv[4], argv[5], 0, "opened")) {
      std::fprintf(stderr, "open_watch: the menu did not open\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[7])));
  }

  // Looked up as the menu shows: a redraw of the icon numbers its items anew.
  int item = menu ? menu_item(bus, argv[4], argv[5], argv[6]) : -1;
  if (menu && item < 0) {
    std::fprintf(stderr, "open_watch: the menu has no item labelled %s\n", argv[6]);
    return 1;
  }
  const Clock::time_point start = Clock::now();
  pid_t child = -1;
  if (menu) {
    if (!menu_event(bus, argv[4], argv[5], item, "clicked")) return 1;
    menu_event(bus, argv[4], argv[5], 0, "closed");
  } else if (posix_spawnp(&child, argv[4], nullptr, nullptr, argv + 4, environ) != 0) {
    std::fprintf(stderr, "open_watch: cannot start %s\n", argv[4]);
    return 1;
  }

  std::optional<long> mapped, replied, painted;
  const Clock::time_point give_up = start + std::chrono::seconds(60);
  // Once painted, the first reply is waited for a little longer (a page may paint first).
  std::optional<Clock::time_point> reply_until;
  while (Clock::now() < give_up) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && !mapped && titled(display, event.xmap.window, title)) {
        mapped = ms_since(start);
      }
    }
    log.read_on();
    if (!replied && log.has_line("replied ")) replied = ms_since(start);
    if (!painted && log.has_line("painted ")) painted = ms_since(start);
    if (painted && !reply_until) reply_until = Clock::now() + std::chrono::seconds(5);
    if (painted && (replied || Clock::now() > *reply_until)) break;
    pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
    poll(&descriptor, 1, 2);
  }
  if (child > 0 && waitpid(child, nullptr, WNOHANG) == 0) {
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
  }
  if (!painted) {
    std::fprintf(stderr, "open_watch: the page of %s did not paint within 60 s\n", title.c_str());
    return 1;
  }
  auto figure = [](const std::optional<long>& value) {
    return value ? std::to_string(*value) : std::string("-");
  };
  std::printf("map %s reply %s painted %s\n", figure(mapped).c_str(), figure(replied).c_str(),
              figure(painted).c_str());
  return 0;
}
