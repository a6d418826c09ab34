#include "page_renewal.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/test_knobs.h"
#include "web_process_memory.h"
#include "window_drawn.h"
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

// A page asked for its state, with what the web processes held when it was asked.
struct Asked {
  Windows* self;
  std::string label;
  std::size_t kib;
};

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
  // One reading for all windows: every page of ours is in one of these processes.
  const std::optional<std::size_t> kib = web_processes_anonymous_kib();
  const gint64 now = g_get_monotonic_time();
  const std::size_t mark_kib = std::size_t{renewal_.mib} * 1024;
  for (auto& [label, entry] : windows_) {
    if (entry.fresh != nullptr || !entry.shown) continue;
    ++entry.looks_since_load;
    if (kib && entry.looks_since_load >= kSettleLooks) {
      entry.baseline_kib = std::min(entry.baseline_kib.value_or(*kib), *kib);
      // The last handover, judged once the page it brought has settled.
      if (auto before = std::exchange(entry.handed_over_at_kib, std::nullopt)) {
        bool freed = *before >= *kib + kFreedAtLeastMiB * 1024;
        if (!freed) entry.renewal_held_until = now + kFruitlessHoldUs;
      }
    }
    // A minimized page is hidden and does not poll: it neither grows nor could show the same.
    if (window_minimized_or_hidden(entry.window)) {
      entry.away_looks = 0;
      continue;
    }
    bool alone = !gtk_window_is_active(GTK_WINDOW(entry.window)) ||
                 now - entry.last_input > kIdleInputUs;
    entry.away_looks = alone ? entry.away_looks + 1 : 0;
    if (entry.away_looks < kAwayLooks || now < entry.renewal_held_until) continue;
    if (!kib || !entry.baseline_kib || *kib < *entry.baseline_kib + mark_kib) continue;
    // Where GDK is not told that the window is minimized, whether the desktop draws it says.
    check_window_drawn(entry.window, [this, shown = std::string(label), at_kib = *kib](bool drawn) {
      if (drawn) ask_page_state(shown, at_kib);
    });
  }
}

// Asks the page shown whether it may go, and for what it would hand over; `kib` is what the web
// processes held when the handover was decided.
void Windows::ask_page_state(const std::string& label, std::size_t kib) {
  Entry* entry = find(label);
  if (entry == nullptr || entry->fresh != nullptr) return;
  webkit_web_view_call_async_javascript_function(
      entry->view, "return window.tarnwickPageState ? window.tarnwickPageState() : null;", -1,
      nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
        auto* view = WEBKIT_WEB_VIEW(source);
        std::string state = script_result(view, result);
        Entry* found = asked->self->find(asked->label);
        if (found == nullptr || found->view != view || found->fresh != nullptr) return;
        if (state == "null") return;
        found->handed_over_at_kib = asked->kib;
        asked->self->renew(asked->label, state);
      },
      new Asked{this, label, kib});
}

// The fresh page loads beneath the one shown, in a web process of its own, and starts from what
// that one handed over. It takes no focus until it takes over.
void Windows::renew(const std::string& label, const std::string& state) {
  Entry* entry = find(label);
  const char* uri = entry != nullptr ? webkit_web_view_get_uri(entry->view) : nullptr;
  if (uri == nullptr) return;
  entry->fresh = make_view(label, state);
  entry->fresh_committed = false;
  gtk_widget_set_can_focus(GTK_WIDGET(entry->fresh), FALSE);
  gtk_overlay_add_overlay(GTK_OVERLAY(entry->views), GTK_WIDGET(entry->fresh));
  gtk_overlay_reorder_overlay(GTK_OVERLAY(entry->views), GTK_WIDGET(entry->fresh), 0);
  gtk_widget_show(GTK_WIDGET(entry->fresh));
  webkit_web_view_load_uri(entry->fresh, uri);
  entry->fresh_timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kFreshPageLimitMs,
      [](gpointer data) {
        auto* context = static_cast<SignalContext*>(data);
        if (Entry* found = context->self->find(context->label)) found->fresh_timer = 0;
        context->self->drop_fresh_page(context->label, FreshPageDrop::kFailed);
        return gboolean{G_SOURCE_REMOVE};
      },
      new SignalContext{this, label},
      [](gpointer data) { delete static_cast<SignalContext*>(data); });
}

void Windows::fresh_page_loaded(const std::string& label, WebKitWebView* view) {
  Entry* entry = find(label);
  if (entry == nullptr || entry->fresh != view) return;
  webkit_web_view_call_async_javascript_function(
      view, "return window.tarnwickRestorePage ? window.tarnwickRestorePage() : false;", -1,
      nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<SignalContext> context(static_cast<SignalContext*>(data));
        auto* fresh = WEBKIT_WEB_VIEW(source);
        if (script_result(fresh, result) == "true") {
          context->self->take_fresh_page_settled(context->label, fresh);
        } else {
          context->self->drop_fresh_page(context->label, FreshPageDrop::kFailed);
        }
      },
      new SignalContext{this, label});
}

// The engine shows a pane's overlay scrollbar for a while after the page lays it out or scrolls
// it: the fresh page waits beneath until that has faded, so it comes to the top as still as the
// page it replaces. The wait replaces the fresh page's time limit.
void Windows::take_fresh_page_settled(const std::string& label, WebKitWebView* view) {
  Entry* entry = find(label);
  if (entry == nullptr || entry->fresh != view) return;
  if (entry->fresh_timer != 0) g_source_remove(entry->fresh_timer);
  entry->fresh_timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kFreshPageSettleMs,
      [](gpointer data) {
        auto* context = static_cast<SignalContext*>(data);
        if (Entry* found = context->self->find(context->label)) {
          found->fresh_timer = 0;
          context->self->take_fresh_page(context->label, found->fresh);
        }
        return gboolean{G_SOURCE_REMOVE};
      },
      new SignalContext{this, label},
      [](gpointer data) { delete static_cast<SignalContext*>(data); });
}

// The fresh page shows what the old one did: it comes to the top, with the keyboard focus when
// the old one had it (in a window in the background too, where no widget has the focus until
// the window has), and the old one, with its web process, goes.
void Windows::take_fresh_page(const std::string& label, WebKitWebView* view) {
  Entry* entry = find(label);
  if (entry == nullptr || entry->fresh != view) return;
  if (entry->fresh_timer != 0) g_source_remove(std::exchange(entry->fresh_timer, 0));
  // A later load of this page (a reload) starts anew, not from the state it was handed.
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_remove_all_scripts(content);
  for (WebKitUserScript* script : scripts_) webkit_user_content_manager_add_script(content, script);
  WebKitWebView* old = std::exchange(entry->view, view);
  entry->fresh = nullptr;
  entry->away_looks = 0;
  entry->looks_since_load = 0;
  entry->baseline_kib.reset();
  gtk_widget_set_can_focus(GTK_WIDGET(view), TRUE);
  if (gtk_widget_is_focus(GTK_WIDGET(old))) gtk_widget_grab_focus(GTK_WIDGET(view));
  gtk_widget_destroy(GTK_WIDGET(old));
}

// The fresh page goes and the window keeps its page. The tray forgot that page's subscriptions
// when the fresh one was committed, so the page asks for them again. A fresh page that failed is
// not tried again for a while: it would fail the same way.
void Windows::drop_fresh_page(const std::string& label, FreshPageDrop why) {
  Entry* entry = find(label);
  if (entry == nullptr || entry->fresh == nullptr) return;
  if (entry->fresh_timer != 0) g_source_remove(std::exchange(entry->fresh_timer, 0));
  bool committed = entry->fresh_committed;
  gtk_widget_destroy(GTK_WIDGET(std::exchange(entry->fresh, nullptr)));
  entry->away_looks = 0;
  entry->handed_over_at_kib.reset();
  if (why == FreshPageDrop::kFailed) {
    entry->renewal_held_until = g_get_monotonic_time() + kFruitlessHoldUs;
  }
  if (committed) {
    const char* relisten = "window.__bridgeRelisten && window.__bridgeRelisten();";
    webkit_web_view_evaluate_javascript(entry->view, relisten, -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
}

}  // namespace tw::window_program
