#pragma once
// The windows by label: a GtkWindow holding a WebKitWebView that shows one of our own pages.
// Main thread only.
//
// Every view gets the page bridge at document start (top frame only). Navigation away from our
// own scheme and new windows are refused. Closing the last window calls `on_last_closed`.
//
// Test hook: when TARNWICK_TEST_LOAD_LOG names a file, each page that finishes loading appends
// "loaded <uri>" to it (the GTK smoke test reads it).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/shell.h"

namespace tw::shell::gtk {

class WebWindows {
 public:
  explicit WebWindows(std::function<void()> on_last_closed)
      : on_last_closed_(std::move(on_last_closed)) {}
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
  // Delivers to the page only when it listens to `event`.
  Status emit(const std::string& label, const std::string& event, const nlohmann::json& payload);

  GtkWindow* gtk_window(const std::string& label) const;
  std::optional<std::string> label_of(WebKitWebView* view) const;

  // The page's subscriptions, kept here so only events it asked for reach it; a new page starts
  // with none.
  void listen(const std::string& label, std::int64_t id, const std::string& event);
  void unlisten(const std::string& label, std::int64_t id);

 private:
  struct Entry {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::map<std::int64_t, std::string> listeners;
    bool load_failed = false;
  };
  struct SignalContext;

  Entry* find(const std::string& label);
  void connect(gpointer instance, const char* signal, GCallback callback, const std::string& label);
  void page_load_changed(const std::string& label, WebKitLoadEvent event);
  void page_load_failed(const std::string& label);
  void window_destroyed(const std::string& label);

  std::function<void()> on_last_closed_;
  std::map<std::string, Entry> windows_;
  WebKitWebContext* context_ = nullptr;
  WebKitSettings* settings_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::string load_log_;
};

}  // namespace tw::shell::gtk
