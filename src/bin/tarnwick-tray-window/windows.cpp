#include "windows.h"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "app_urls.h"
#include "page_bridge_source.h"

namespace tw::window_program {

namespace {

std::string no_window(const std::string& label) { return "no window labelled " + label; }

// Tells the window that its page has painted its first whole frame (after load, with its fonts,
// shown; the second animation frame comes after the first was drawn), and on what ground: an
// image of our own origin, which the page's policy allows and the window process answers itself.
// The ground goes as "rrggbb". A theme chosen later in the window is told too, so the next window
// opens on it; each report has a URL of its own, so none is answered from the engine's cache.
std::string paint_script() {
  return std::string(R"js((() => {
  const hex = (colour) => {
    const parts = /^rgba?\((\d+), (\d+), (\d+)(?:, ([\d.]+))?\)$/.exec(colour);
    if (!parts || parts[4] === "0") return "";
    return parts.slice(1, 4).map((n) => Number(n).toString(16).padStart(2, "0")).join("");
  };
  const ground = (element) => (element ? hex(getComputedStyle(element).backgroundColor) : "");
  let told = null;
  let reports = 0;
  const tell = () => {
    const colour = ground(document.documentElement) || ground(document.body);
    if (colour === told) return;
    told = colour;
    new Image().src = ")js") + kAppOrigin + kPaintedPath + R"js(" + (colour ? "/" + colour : "") +
      "?" + ++reports;
  };
  const painted = () => {
    tell();
    new MutationObserver(() => requestAnimationFrame(tell))
      .observe(document.documentElement, { attributes: true, attributeFilter: ["class"] });
  };
  // A page made ready ahead of its window loads hidden: its frames count once it shows.
  const shown = () => new Promise((resolve) => {
    const look = () => {
      if (document.visibilityState !== "visible") return;
      document.removeEventListener("visibilitychange", look);
      resolve();
    };
    document.addEventListener("visibilitychange", look);
    look();
  });
  addEventListener("load", () => document.fonts.ready.then(shown).then(() =>
    requestAnimationFrame(() => requestAnimationFrame(painted))), { once: true });
})();)js";
}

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

Windows::Windows(WindowEvents events) : events_(std::move(events)), renewal_(renewal_mark()) {}

Windows::~Windows() {
  if (renewal_timer_ != 0) g_source_remove(renewal_timer_);
  for (WebKitUserScript* script : scripts_) webkit_user_script_unref(script);
}

void Windows::install(WebKitWebContext* context, WebKitSettings* settings) {
  context_ = context;
  settings_ = settings;
  if (content_ != nullptr) return;
  content_ = webkit_user_content_manager_new();
  for (const std::string& source : {std::string(page_bridge_source()), paint_script()}) {
    scripts_.push_back(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                              nullptr, nullptr));
    webkit_user_content_manager_add_script(content_, scripts_.back());
  }
}

void Windows::set_page_ground(PageGrounds grounds, const std::string& cache_dir) {
  ground_.configure(std::move(grounds), std::filesystem::path(cache_dir) / "page-ground");
}

Windows::Entry* Windows::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

void Windows::connect(gpointer instance, const char* signal, GCallback callback,
                         const std::string& label) {
  g_signal_connect_data(
      instance, signal, callback, new SignalContext{this, label},
      [](gpointer data, GClosure*) { delete static_cast<SignalContext*>(data); },
      GConnectFlags{});
}

Status Windows::create(const window_link::WindowSpec& window_spec) {
  if (prepared(window_spec.label)) {
    open_prepared(window_spec);
    return {};
  }
  if (has(window_spec.label)) return fail("a window labelled " + window_spec.label + " already exists");
  if (Status built = build(window_spec); !built) return built;
  show_when_ready(window_spec.label);
  return {};
}

Status Windows::build(const window_link::WindowSpec& window_spec) {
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
  GtkWidget* views = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(window), views);
  WebKitWebView* view = make_view(window_spec.label);
  gtk_overlay_add_overlay(GTK_OVERLAY(views), GTK_WIDGET(view));
  Entry made;
  made.window = window;
  made.views = views;
  made.view = view;
  made.url = app_url(window_spec.url);
  made.last_input = g_get_monotonic_time();
  windows_[window_spec.label] = made;

  connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
            auto* context = static_cast<SignalContext*>(data);
            context->self->window_destroyed(context->label);
          }),
          window_spec.label);
  // The user turns to the window: what they see now is the page shown, not a fresh one.
  connect(window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
            auto* context = static_cast<SignalContext*>(data);
            context->self->drop_fresh_page(context->label, FreshPageDrop::kInterrupted);
            return gboolean{FALSE};
          }),
          window_spec.label);

  webkit_web_view_load_uri(view, made.url.c_str());
  return {};
}

void Windows::show_when_ready(const std::string& label) {
  Entry* entry = find(label);
  if (entry == nullptr) return;
  if (!appearance_known_) {
    entry->to_show = true;
    return;
  }
  show_new(label);
}

void Windows::appearance_known() {
  if (std::exchange(appearance_known_, true)) return;
  std::vector<std::string> waiting;
  for (auto& [label, entry] : windows_) {
    if (std::exchange(entry.to_show, false)) waiting.push_back(label);
  }
  for (const std::string& label : waiting) show_new(label);
}

void Windows::show_new(const std::string& label) {
  Entry* entry = find(label);
  if (entry == nullptr) return;
  // The page's ground behind the page, and behind the view until it draws (the window's own
  // background would otherwise be the GTK theme's), now that the desktop's theme is known.
  GdkRGBA ground;
  if (gdk_rgba_parse(&ground, ground_.for_new_window().c_str())) {
    webkit_web_view_set_background_color(entry->view, &ground);
    gchar* colour = gdk_rgba_to_string(&ground);
    std::string rule = std::string("window { background-color: ") + colour + "; }";
    g_free(colour);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(entry->window),
                                   GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }
  // Mapped, so the page lays out and paints, but not seen until it has painted.
  gtk_widget_set_opacity(entry->window, 0.0);
  entry->paint_timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kFirstPaintLimitMs,
      [](gpointer data) {
        auto* context = static_cast<SignalContext*>(data);
        if (Entry* timed = context->self->find(context->label)) timed->paint_timer = 0;
        context->self->show_painted(context->label);
        return gboolean{G_SOURCE_REMOVE};
      },
      new SignalContext{this, label},
      [](gpointer data) { delete static_cast<SignalContext*>(data); });
  gtk_widget_show_all(entry->window);
  if (!entry->startup_id.empty()) {
    std::string startup_id = std::exchange(entry->startup_id, {});
    gtk_window_set_startup_id(GTK_WINDOW(entry->window), startup_id.c_str());
  }
  if (std::exchange(entry->present_when_shown, false)) {
    gtk_window_present(GTK_WINDOW(entry->window));
  }
  if (renewal_timer_ == 0) {
    renewal_timer_ = g_timeout_add(renewal_.look_ms, [](gpointer data) {
      static_cast<Windows*>(data)->look_for_renewal();
      return gboolean{G_SOURCE_CONTINUE};
    }, this);
  }
}

// A view of our context showing nothing yet, its events reported under `label`.
WebKitWebView* Windows::make_view(const std::string& label, const std::string& handed_over) {
  WebKitUserContentManager* content = content_;
  if (!handed_over.empty()) {
    // The page's own state, written by its own script: JSON, which is a script's literal too.
    content = webkit_user_content_manager_new();
    for (WebKitUserScript* script : scripts_) webkit_user_content_manager_add_script(content, script);
    std::string source = "window.tarnwickHandedOver = " + handed_over + ";";
    WebKitUserScript* state = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, state);
    webkit_user_script_unref(state);
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                            "settings", settings_, "user-content-manager",
                                            content, nullptr));
  if (content != content_) g_object_unref(content);
  GdkRGBA ground;
  if (gdk_rgba_parse(&ground, ground_.for_new_window().c_str())) {
    webkit_web_view_set_background_color(view, &ground);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  connect(view, "load-changed",
          G_CALLBACK(+[](WebKitWebView* source, WebKitLoadEvent event, gpointer data) {
            auto* context = static_cast<SignalContext*>(data);
            context->self->page_load_changed(context->label, source, event);
          }),
          label);
  connect(view, "web-process-terminated",
          G_CALLBACK(+[](WebKitWebView* source, WebKitWebProcessTerminationReason reason,
                         gpointer data) {
            auto* context = static_cast<SignalContext*>(data);
            context->self->web_process_ended(context->label, source, reason);
          }),
          label);
  connect(view, "load-failed",
          G_CALLBACK(+[](WebKitWebView* source, WebKitLoadEvent, gchar*, GError*, gpointer data) {
            auto* context = static_cast<SignalContext*>(data);
            context->self->page_load_failed(context->label, source);
            return FALSE;
          }),
          label);
  // The user's own keys, clicks, scrolls and touches: a window they use is never renewed under
  // their hands.
  auto input = +[](GtkWidget* source, GdkEvent*, gpointer data) {
    auto* context = static_cast<SignalContext*>(data);
    context->self->user_input(context->label, WEBKIT_WEB_VIEW(source));
    return gboolean{FALSE};
  };
  for (const char* signal :
       {"key-press-event", "button-press-event", "scroll-event", "touch-event"}) {
    connect(view, signal, G_CALLBACK(input), label);
  }
  return view;
}

void Windows::user_input(const std::string& label, WebKitWebView* view) {
  Entry* entry = find(label);
  if (entry == nullptr) return;
  entry->last_input = g_get_monotonic_time();
  // The fresh page, beneath, never takes input; were it to, it would not go inside its own event.
  if (entry->fresh != nullptr && entry->fresh != view) {
    drop_fresh_page(label, FreshPageDrop::kInterrupted);
  }
}

void Windows::page_painted(WebKitWebView* view, const std::string& ground) {
  auto label = label_of(view);
  if (!label) return;
  if (!ground.empty()) ground_.painted(ground);
  Entry* entry = find(*label);
  bool first = entry != nullptr && !entry->shown && view == entry->view;
  show_painted(*label);
  if (first && events_.page) {
    const char* uri = webkit_web_view_get_uri(view);
    events_.page(*label, "painted", uri != nullptr ? uri : "");
  }
}

void Windows::show_painted(const std::string& label) {
  Entry* entry = find(label);
  if (entry == nullptr || entry->shown) return;
  entry->shown = true;
  if (entry->paint_timer != 0) g_source_remove(std::exchange(entry->paint_timer, 0));
  gtk_widget_set_opacity(entry->window, 1.0);
}

void Windows::page_load_changed(const std::string& label, WebKitWebView* view,
                                   WebKitLoadEvent event) {
  Entry* entry = find(label);
  if (entry == nullptr || (view != entry->view && view != entry->fresh)) return;
  bool fresh = view == entry->fresh;
  if (event == WEBKIT_LOAD_STARTED) entry->load_failed = false;
  const char* uri = webkit_web_view_get_uri(view);
  if (event == WEBKIT_LOAD_COMMITTED) {
    if (fresh) entry->fresh_committed = true;
    tell_page(label, "committed", uri != nullptr ? uri : "");
  }
  if (event == WEBKIT_LOAD_FINISHED && !entry->load_failed) {
    tell_page(label, "loaded", uri != nullptr ? uri : "");
    if (fresh) {
      fresh_page_loaded(label, view);
    } else {
      // A page of its own now: what it grows to counts from here.
      entry->looks_since_load = 0;
      entry->baseline_kib.reset();
    }
  }
}

void Windows::tell_page(const std::string& label, const char* event, const std::string& uri) {
  Entry* entry = find(label);
  if (entry != nullptr && entry->prepared) {
    entry->held_events.emplace_back(event, uri);
    return;
  }
  if (events_.page) events_.page(label, event, uri);
}

void Windows::page_load_failed(const std::string& label, WebKitWebView* view) {
  Entry* entry = find(label);
  if (entry == nullptr) return;
  if (view == entry->fresh) {
    drop_fresh_page(label, FreshPageDrop::kFailed);
    return;
  }
  entry->load_failed = true;
}

// Without its web process the view shows nothing but its ground: the page loads again where it
// was, in a new one. Our own ending of a process (the engine's API) is no fault of the page.
void Windows::web_process_ended(const std::string& label, WebKitWebView* view,
                                WebKitWebProcessTerminationReason reason) {
  Entry* entry = find(label);
  if (entry == nullptr || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // A fresh page that loses its process goes; the page shown stays.
  if (view == entry->fresh) return drop_fresh_page(label, FreshPageDrop::kFailed);
  if (view != entry->view) return;
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                        ? "went over the engine's memory limit"
                        : "crashed";
  if (!entry->crashes.may_reload_after(g_get_monotonic_time())) {
    static_assert(kCrashesToClose == 3, "the reason counts them in words");
    entry->closing_reason =
        std::string("its page stopped three times within a minute (its web process ") + why + ")";
    // Not inside the view's own signal: the view goes with its window.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
          auto* context = static_cast<SignalContext*>(data);
          if (Entry* closing = context->self->find(context->label)) {
            gtk_widget_destroy(closing->window);
          }
          return gboolean{G_SOURCE_REMOVE};
        },
        new SignalContext{this, label},
        [](gpointer data) { delete static_cast<SignalContext*>(data); });
    return;
  }
  std::fprintf(stderr, "the window's web process %s; its page loads again\n", why);
  std::fflush(stderr);
  if (entry->fresh != nullptr) drop_fresh_page(label, FreshPageDrop::kInterrupted);
  const char* uri = webkit_web_view_get_uri(view);
  webkit_web_view_load_uri(view, uri != nullptr ? uri : entry->url.c_str());
}

void Windows::close_all() {
  std::vector<GtkWidget*> windows;
  for (const auto& [label, entry] : windows_) windows.push_back(entry.window);
  for (GtkWidget* window : windows) gtk_widget_destroy(window);
}

void Windows::window_destroyed(const std::string& label) {
  Entry* entry = find(label);
  if (entry == nullptr) return;
  if (entry->paint_timer != 0) g_source_remove(entry->paint_timer);
  if (entry->fresh_timer != 0) g_source_remove(entry->fresh_timer);
  std::string reason = std::move(entry->closing_reason);
  windows_.erase(label);
  if (events_.closed) events_.closed(label, reason);
}

Status Windows::eval(const std::string& label, const std::string& script) {
  Entry* entry = find(label);
  if (entry == nullptr) return fail(no_window(label));
  // What the tray says now (a route, an event) is for the page shown; a fresh page would miss it.
  drop_fresh_page(label, FreshPageDrop::kInterrupted);
  webkit_web_view_evaluate_javascript(entry->view, script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return {};
}

Status Windows::unminimize(const std::string& label) {
  Entry* entry = find(label);
  if (entry == nullptr) return fail(no_window(label));
  drop_fresh_page(label, FreshPageDrop::kInterrupted);
  gtk_window_deiconify(GTK_WINDOW(entry->window));
  return {};
}

Status Windows::show(const std::string& label) {
  Entry* entry = find(label);
  if (entry == nullptr) return fail(no_window(label));
  drop_fresh_page(label, FreshPageDrop::kInterrupted);
  if (!entry->to_show) gtk_widget_show_all(entry->window);
  return {};
}

Status Windows::focus(const std::string& label) {
  Entry* entry = find(label);
  if (entry == nullptr) return fail(no_window(label));
  drop_fresh_page(label, FreshPageDrop::kInterrupted);
  // Presenting maps the window: one still waiting shows first, and comes forward then.
  if (entry->to_show) {
    entry->present_when_shown = true;
    return {};
  }
  gtk_window_present(GTK_WINDOW(entry->window));
  return {};
}

Status Windows::set_activation_token(const std::string& label, const std::string& token) {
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
  // X11: the startup id's timestamp makes the next present count as the user's own request. A
  // window not shown yet takes it as it shows: set before, it never reaches the X window.
  if (entry->to_show || entry->prepared) {
    entry->startup_id = token;
    return {};
  }
  gtk_window_set_startup_id(GTK_WINDOW(entry->window), token.c_str());
  return {};
}

GtkWindow* Windows::gtk_window(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : GTK_WINDOW(it->second.window);
}

std::optional<std::string> Windows::label_of(WebKitWebView* view) const {
  for (const auto& [label, entry] : windows_) {
    if (entry.view == view || (view != nullptr && entry.fresh == view)) return label;
  }
  return std::nullopt;
}

}  // namespace tw::window_program
