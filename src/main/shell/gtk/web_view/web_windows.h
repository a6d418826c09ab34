#pragma once
// The windows by label: a GtkWindow holding a WebKitWebView that shows one of our own pages.
// Main thread only.
//
// Every view gets the page bridge at document start (top frame only). Navigation away from our
// own scheme and new windows are refused. Each window that closes, and each page that is
// committed or has finished loading, is reported through `WindowEvents`.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/shell.h"

namespace tw::shell::gtk {

struct WindowEvents {
  std::function<void(const std::string& label)> closed;
  // "committed" (a new page replaces the old one) or "loaded", with the page's address.
  std::function<void(const std::string& label, const char* event, const std::string& uri)> page;
};

class WebWindows {
 public:
  explicit WebWindows(WindowEvents events) : events_(std::move(events)) {}
  WebWindows(const WebWindows&) = delete;
  WebWindows& operator=(const WebWindows&) = delete;

  // Before the first window, and again whenever the views' context is replaced.
  void install(WebKitWebContext* context, WebKitSettings* settings);

  Status create(const WindowSpec& window_spec);
  bool has(const std::string& label) const { return windows_.count(label) != 0; }
  bool empty() const { return windows_.empty(); }
  Status eval(const std::string& label, const std::string& script);
  Status unminimize(const std::string& label);
  Status show(const std::string& label);
  Status focus(const std::string& label);
  // The next focus presents the window with this token: X11's startup id, or the display's
  // activation token on Wayland, so focus-stealing prevention lets it come forward.
  Status set_activation_token(const std::string& label, const std::string& token);

  GtkWindow* gtk_window(const std::string& label) const;
  std::optional<std::string> label_of(WebKitWebView* view) const;

 private:
  struct Entry {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool load_failed = false;
  };
  struct SignalContext;

  Entry* find(const std::string& label);
  void connect(gpointer instance, const char* signal, GCallback callback, const std::string& label);
  void page_load_changed(const std::string& label, WebKitLoadEvent event);
  void page_load_failed(const std::string& label);
  void window_destroyed(const std::string& label);

  WindowEvents events_;
  std::map<std::string, Entry> windows_;
  WebKitWebContext* context_ = nullptr;
  WebKitSettings* settings_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
};

}  // namespace tw::shell::gtk
