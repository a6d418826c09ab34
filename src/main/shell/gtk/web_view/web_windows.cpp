#include "shell/gtk/web_view/web_windows.h"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "shell/gtk/app_urls.h"
#include "shell/gtk/web_view/page_bridge_source.h"

namespace tw::shell::gtk {

struct WebWindows::SignalContext {
  WebWindows* self;
  std::string label;
};

namespace {

std::string no_window(const std::string& label) { return "no window labelled " + label; }

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr || !app_path(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

void WebWindows::install(WebKitWebContext* context, WebKitSettings* settings) {
  context_ = context;
  settings_ = settings;
  if (content_ != nullptr) return;
  content_ = webkit_user_content_manager_new();
  std::string source(page_bridge_source());
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
}

WebWindows::Entry* WebWindows::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

void WebWindows::connect(gpointer instance, const char* signal, GCallback callback,
                         const std::string& label) {
  g_signal_connect_data(
      instance, signal, callback, new SignalContext{this, label},
      [](gpointer data, GClosure*) { delete static_cast<SignalContext*>(data); },
      GConnectFlags{});
}

Status WebWindows::create(const WindowSpec& window_spec) {
  if (has(window_spec.label)) return fail("a window labelled " + window_spec.label + " already exists");
  if (context_ == nullptr) return fail("the window system is not running");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), window_spec.title.c_str());
  if (window_spec.width > 0 && window_spec.height > 0) {
    gtk_window_set_default_size(GTK_WINDOW(window), window_spec.width, window_spec.height);
  }
  if (window_spec.min_width > 0 || window_spec.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = window_spec.min_width;
    geometry.min_height = window_spec.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                            "settings", settings_, "user-content-manager",
                                            content_, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  windows_[window_spec.label] = Entry{window, view, false};

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  connect(view, "load-changed",
          G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
            auto* context = static_cast<SignalContext*>(data);
            context->self->page_load_changed(context->label, event);
          }),
          window_spec.label);
  connect(view, "load-failed",
          G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
            auto* context = static_cast<SignalContext*>(data);
            context->self->page_load_failed(context->label);
            return FALSE;
          }),
          window_spec.label);
  connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
            auto* context = static_cast<SignalContext*>(data);
            context->self->window_destroyed(context->label);
          }),
          window_spec.label);

  webkit_web_view_load_uri(view, app_url(window_spec.url).c_str());
  gtk_widget_show_all(window);
  return {};
}

void WebWindows::page_load_changed(const std::string& label, WebKitLoadEvent event) {
  Entry* entry = find(label);
  if (entry == nullptr) return;
  if (event == WEBKIT_LOAD_STARTED) entry->load_failed = false;
  const char* uri = webkit_web_view_get_uri(entry->view);
  if (event == WEBKIT_LOAD_COMMITTED && events_.page) {
    events_.page(label, "committed", uri != nullptr ? uri : "");
  }
  if (event == WEBKIT_LOAD_FINISHED && !entry->load_failed && events_.page) {
    events_.page(label, "loaded", uri != nullptr ? uri : "");
  }
}

void WebWindows::page_load_failed(const std::string& label) {
  if (Entry* entry = find(label)) entry->load_failed = true;
}

void WebWindows::window_destroyed(const std::string& label) {
  if (windows_.erase(label) == 0) return;
  if (events_.closed) events_.closed(label);
}

Status WebWindows::eval(const std::string& label, const std::string& script) {
  Entry* entry = find(label);
  if (entry == nullptr) return fail(no_window(label));
  webkit_web_view_evaluate_javascript(entry->view, script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return {};
}

Status WebWindows::unminimize(const std::string& label) {
  Entry* entry = find(label);
  if (entry == nullptr) return fail(no_window(label));
  gtk_window_deiconify(GTK_WINDOW(entry->window));
  return {};
}

Status WebWindows::show(const std::string& label) {
  Entry* entry = find(label);
  if (entry == nullptr) return fail(no_window(label));
  gtk_widget_show_all(entry->window);
  return {};
}

Status WebWindows::focus(const std::string& label) {
  Entry* entry = find(label);
  if (entry == nullptr) return fail(no_window(label));
  gtk_window_present(GTK_WINDOW(entry->window));
  return {};
}

Status WebWindows::set_activation_token(const std::string& label, const std::string& token) {
  Entry* entry = find(label);
  if (entry == nullptr) return fail(no_window(label));
#ifdef GDK_WINDOWING_WAYLAND
  // Wayland's focus request carries the display's token (xdg-activation).
  GdkDisplay* display = gtk_widget_get_display(entry->window);
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    gdk_wayland_display_set_startup_notification_id(display, token.c_str());
    return {};
  }
#endif
  // X11: the startup id's timestamp makes the next present count as the user's own request.
  gtk_window_set_startup_id(GTK_WINDOW(entry->window), token.c_str());
  return {};
}

GtkWindow* WebWindows::gtk_window(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : GTK_WINDOW(it->second.window);
}

std::optional<std::string> WebWindows::label_of(WebKitWebView* view) const {
  for (const auto& [label, entry] : windows_) {
    if (entry.view == view) return label;
  }
  return std::nullopt;
}

}  // namespace tw::shell::gtk
