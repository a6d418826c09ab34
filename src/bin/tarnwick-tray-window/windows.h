#pragma once
// The windows by label: a GtkWindow holding a WebKitWebView that shows one of our own pages.
// Main thread only.
//
// Every view gets the page bridge at document start (top frame only). Navigation away from our
// own scheme and new windows are refused. Each window that closes, and each page that is
// committed or has finished loading, is reported through `WindowEvents`.
//
// A window is shown whole: its view's background is already the page's ground (page_ground.h),
// and the window stays transparent until its page says it has painted its first frame (its
// styles, scripts, fonts and images loaded; a request for kPaintedPath from a script of ours
// beside the bridge), or kFirstPaintLimitMs have passed. Without a
// compositor transparency is not available, and the first frame seen is the ground.
//
// A window may be made ready ahead of its opening (window_preparation.cpp): built, its page loaded
// but not shown; its page's load events wait until create() opens it, and the window's owner holds
// back its page's calls meanwhile (prepared()).
//
// No window is shown before the desktop's light or dark is known (appearance_known()): its ground
// depends on it. Its page loads meanwhile.
//
// A window left alone for long moves its page to a fresh web process (page_renewal.h).
//
// A page whose web process ends under it (a crash, the engine's memory limit) loads again on the
// same view at the same address (its route), saying so on stderr; the third time within a minute
// (page_crashes.h) the window closes instead, and its `closed` event says why.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "page_crashes.h"
#include "page_ground.h"
#include "page_renewal.h"
#include "window_link/window_types.h"

namespace tw::window_program {

// How long a window waits, hidden, for its page to paint before it shows regardless.
inline constexpr guint kFirstPaintLimitMs = 4000;

struct WindowEvents {
  // `reason` says why the window closed itself; empty when the user closed it.
  std::function<void(const std::string& label, const std::string& reason)> closed;
  // "committed" (a new page replaces the old one) or "loaded", with the page's address.
  std::function<void(const std::string& label, const char* event, const std::string& uri)> page;
};

class Windows {
 public:
  explicit Windows(WindowEvents events);
  ~Windows();
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  // Before the first window, and again whenever the views' context is replaced.
  void install(WebKitWebContext* context, WebKitSettings* settings);
  // The page's ground in each theme, and the folder where the grounds pages painted are kept.
  void set_page_ground(PageGrounds grounds, const std::string& cache_dir);

  // Opens the window: a new one, or the one prepared under its label.
  Status create(const window_link::WindowSpec& window_spec);
  // Destroys every window, each reported closed.
  void close_all();
  // Makes the window ready without showing it; nothing when its label exists.
  Status prepare(const window_link::WindowSpec& window_spec);
  // A window made ready and not opened yet.
  bool prepared(const std::string& label) const;
  // From now on windows show; those opened before show now.
  void appearance_known();
  bool has(const std::string& label) const { return windows_.count(label) != 0; }
  bool empty() const { return windows_.empty(); }
  Status eval(const std::string& label, const std::string& script);
  Status unminimize(const std::string& label);
  Status show(const std::string& label);
  Status focus(const std::string& label);
  // The next focus presents the window with this token: X11's startup id, or the display's
  // activation token on Wayland, so focus-stealing prevention lets it come forward.
  Status set_activation_token(const std::string& label, const std::string& token);

  // The page in `view` has painted its first frame on `ground` ("#rrggbb", or "").
  void page_painted(WebKitWebView* view, const std::string& ground);

  GtkWindow* gtk_window(const std::string& label) const;
  std::optional<std::string> label_of(WebKitWebView* view) const;

 private:
  struct Entry {
    GtkWidget* window = nullptr;
    GtkWidget* views = nullptr;  // a GtkOverlay: the page shown on top, a fresh one beneath
    WebKitWebView* view = nullptr;
    std::string url;          // the page it opened with
    bool load_failed = false;
    bool prepared = false;    // made ready, not opened yet
    bool to_show = false;     // opened, waiting for the desktop's appearance
    bool present_when_shown = false;  // asked to come forward while waiting
    std::string startup_id;           // an activation token given while waiting (X11)
    // The page's events while prepared, told when it opens: (event, address).
    std::vector<std::pair<const char*, std::string>> held_events;
    bool shown = false;       // made visible: painted, or the time limit passed
    guint paint_timer = 0;
    gint64 last_input = 0;    // monotonic µs of the last key, button, scroll or touch
    int away_looks = 0;
    int looks_since_load = 0;
    // What the web processes held, in KiB: the least since the page shown had settled, and when
    // the last handover was decided (until a look after it has judged what it freed).
    std::optional<std::size_t> baseline_kib;
    std::optional<std::size_t> handed_over_at_kib;
    gint64 renewal_held_until = 0;   // monotonic µs before which no handover is tried
    WebKitWebView* fresh = nullptr;  // the page taking over, while it loads
    bool fresh_committed = false;
    guint fresh_timer = 0;
    PageCrashes crashes;
    std::string closing_reason;  // set when the window closes itself
  };
  // Why a fresh page goes before it takes over: something happened that it would not show (the
  // user's input, the window's focus, the tray's word), or it failed to show the same.
  enum class FreshPageDrop { kInterrupted, kFailed };
  // What a signal handler or a timer of a window gets.
  struct SignalContext {
    Windows* self;
    std::string label;
  };

  Entry* find(const std::string& label);
  // The window and its view, its page loading; not shown.
  Status build(const window_link::WindowSpec& window_spec);
  // Shows an opened window once the appearance is known.
  void show_when_ready(const std::string& label);
  void show_new(const std::string& label);
  void open_prepared(const window_link::WindowSpec& window_spec);
  void tell_page(const std::string& label, const char* event, const std::string& uri);
  void connect(gpointer instance, const char* signal, GCallback callback, const std::string& label);
  void page_load_changed(const std::string& label, WebKitWebView* view, WebKitLoadEvent event);
  void page_load_failed(const std::string& label, WebKitWebView* view);
  void web_process_ended(const std::string& label, WebKitWebView* view,
                         WebKitWebProcessTerminationReason reason);
  void window_destroyed(const std::string& label);
  void show_painted(const std::string& label);
  // With `handed_over` (a page's state as JSON), the view's page gets it as
  // `window.tarnwickHandedOver` before any script of its own runs.
  WebKitWebView* make_view(const std::string& label, const std::string& handed_over = {});
  void user_input(const std::string& label, WebKitWebView* view);
  // The fresh page (page_renewal.cpp).
  void look_for_renewal();
  void ask_page_state(const std::string& label, std::size_t kib);
  void renew(const std::string& label, const std::string& state);
  void fresh_page_loaded(const std::string& label, WebKitWebView* view);
  void take_fresh_page_settled(const std::string& label, WebKitWebView* view);
  void take_fresh_page(const std::string& label, WebKitWebView* view);
  void drop_fresh_page(const std::string& label, FreshPageDrop why);

  WindowEvents events_;
  std::map<std::string, Entry> windows_;
  WebKitWebContext* context_ = nullptr;
  WebKitSettings* settings_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::vector<WebKitUserScript*> scripts_;  // what every view's page gets at document start
  PageGround ground_;
  guint renewal_timer_ = 0;
  RenewalMark renewal_;
  bool appearance_known_ = false;
};

}  // namespace tw::window_program
