#include "page_renewal.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/test_knobs.h"
#include "web_process_memory.h"
#include "windows.h"

namespace tw::window_program {

namespace {

// What a page script gave back, as JSON ("null" for nothing or a failure).
std::string script_result(WebKitWebView* view, GAsyncResult* result) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, &error);
  if (value == nullptr) {
    g_error_free(error);
    return "null";
  }
  std::string json = "null";
  if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
    if (char* text = jsc_value_to_json(value, 0)) {
      json = text;
      g_free(text);
    }
  }
  g_object_unref(value);
  return json;
}

}  // namespace

RenewalMark renewal_mark() {
  RenewalMark mark;
  if (std::string test = test_knobs::fresh_page(); !test.empty()) {
    unsigned mib = 0;
    unsigned ms = 0;
    if (std::sscanf(test.c_str(), "%u,%u", &mib, &ms) == 2 && ms > 0) {
      mark.mib = mib;
      mark.look_ms = ms;
    }
  }
  return mark;
}

void Windows::look_for_renewal() {
  if (windows_.empty()) {
    g_source_remove(std::exchange(renewal_timer_, 0));
    return;
  }
  std::optional<std::size_t> kib;
  for (auto& [label, entry] : windows_) {
    if (entry.fresh != nullptr || !entry.shown) continue;
    GdkWindow* shown = gtk_widget_get_window(entry.window);
    // A minimized page is hidden and does not poll: it neither grows nor could show the same.
    if (shown == nullptr || (gdk_window_get_state(shown) & GDK_WINDOW_STATE_ICONIFIED) != 0) {
      entry.away_looks = 0;
      continue;
    }
    bool alone = !gtk_window_is_active(GTK_WINDOW(entry.window)) ||
                 g_get_monotonic_time() - entry.last_input > kIdleInputUs;
    entry.away_looks = alone ? entry.away_looks + 1 : 0;
    if (entry.away_looks < kAwayLooks) continue;
    if (!kib) kib = web_processes_anonymous_kib();
    if (!kib || *kib < std::size_t{renewal_.mib} * 1024) continue;
    webkit_web_view_call_async_javascript_function(
        entry.view, "return window.tarnwickPageState ? window.tarnwickPageState() : null;", -1,
        nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<SignalContext> context(static_cast<SignalContext*>(data));
          auto* view = WEBKIT_WEB_VIEW(source);
          std::string state = script_result(view, result);
          Entry* asked = context->self->find(context->label);
          if (asked == nullptr || asked->view != view || asked->fresh != nullptr) return;
          if (state != "null") context->self->renew(context->label, state);
        },
        new SignalContext{this, label});
  }
}

// The fresh page loads beneath the one shown, in a web process of its own.
void Windows::renew(const std::string& label, const std::string& state) {
  Entry* entry = find(label);
  const char* uri = entry != nullptr ? webkit_web_view_get_uri(entry->view) : nullptr;
  if (uri == nullptr) return;
  entry->fresh = make_view(label);
  entry->fresh_committed = false;
  entry->fresh_state = state;
  gtk_overlay_add_overlay(GTK_OVERLAY(entry->views), GTK_WIDGET(entry->fresh));
  gtk_overlay_reorder_overlay(GTK_OVERLAY(entry->views), GTK_WIDGET(entry->fresh), 0);
  gtk_widget_show(GTK_WIDGET(entry->fresh));
  webkit_web_view_load_uri(entry->fresh, uri);
  entry->fresh_timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kFreshPageLimitMs,
      [](gpointer data) {
        auto* context = static_cast<SignalContext*>(data);
        if (Entry* found = context->self->find(context->label)) found->fresh_timer = 0;
        context->self->drop_fresh_page(context->label);
        return gboolean{G_SOURCE_REMOVE};
      },
      new SignalContext{this, label},
      [](gpointer data) { delete static_cast<SignalContext*>(data); });
}

void Windows::fresh_page_loaded(const std::string& label, WebKitWebView* view) {
  Entry* entry = find(label);
  if (entry == nullptr || entry->fresh != view) return;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "state", "s", entry->fresh_state.c_str());
  webkit_web_view_call_async_javascript_function(
      view,
      "return window.tarnwickRestorePage ? window.tarnwickRestorePage(JSON.parse(state)) : false;",
      -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<SignalContext> context(static_cast<SignalContext*>(data));
        auto* fresh = WEBKIT_WEB_VIEW(source);
        if (script_result(fresh, result) == "true") {
          context->self->take_fresh_page(context->label, fresh);
        } else {
          context->self->drop_fresh_page(context->label);
        }
      },
      new SignalContext{this, label});
}

// The fresh page shows what the old one did: it comes to the top and the old one, with its web
// process, goes.
void Windows::take_fresh_page(const std::string& label, WebKitWebView* view) {
  Entry* entry = find(label);
  if (entry == nullptr || entry->fresh != view) return;
  if (entry->fresh_timer != 0) g_source_remove(std::exchange(entry->fresh_timer, 0));
  WebKitWebView* old = std::exchange(entry->view, view);
  entry->fresh = nullptr;
  entry->away_looks = 0;
  bool had_focus = gtk_widget_has_focus(GTK_WIDGET(old));
  gtk_widget_destroy(GTK_WIDGET(old));
  if (had_focus) gtk_widget_grab_focus(GTK_WIDGET(view));
}

// The fresh page did not come, or the tray spoke to the page meanwhile: the window keeps its
// page. The tray forgot that page's subscriptions when the fresh one was committed, so the page
// asks for them again.
void Windows::drop_fresh_page(const std::string& label) {
  Entry* entry = find(label);
  if (entry == nullptr || entry->fresh == nullptr) return;
  if (entry->fresh_timer != 0) g_source_remove(std::exchange(entry->fresh_timer, 0));
  bool committed = entry->fresh_committed;
  gtk_widget_destroy(GTK_WIDGET(std::exchange(entry->fresh, nullptr)));
  entry->away_looks = 0;
  if (committed) {
    const char* relisten = "window.__bridgeRelisten && window.__bridgeRelisten();";
    webkit_web_view_evaluate_javascript(entry->view, relisten, -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
}

}  // namespace tw::window_program
