#include "shell/gtk/notifier.h"

#include <libnotify/notify.h>

#include <algorithm>
#include <system_error>
#include <thread>

namespace tw::shell::gtk {

namespace {

// The label of the default action; servers that list actions as buttons show it.
constexpr const char* kOpenLabel = "Open Manager";

}  // namespace

void Notifier::set_icon(std::string icon) {
  std::lock_guard<std::mutex> guard(lock_);
  icon_ = std::move(icon);
}

void Notifier::set_on_click(std::function<void(std::string activation_token)> on_click) {
  std::lock_guard<std::mutex> guard(lock_);
  on_click_ = std::move(on_click);
}

Status Notifier::notify(const std::string& title, const std::string& body) {
  std::lock_guard<std::mutex> guard(lock_);
  if (queue_.size() >= kMaxWaiting) return fail("too many notifications are waiting");
  if (Status started = start_thread(); !started) return started;
  queue_.push_back(Note{title, body});
  wake();
  return {};
}

Status Notifier::start_thread() {
  if (started_) return {};
  if (context_ == nullptr) context_ = g_main_context_new();
  try {
    // Detached: it lives as long as the process and owns every libnotify call.
    std::thread([this] { run(); }).detach();
  } catch (const std::system_error& error) {
    return fail(std::string("the notifications' thread could not start: ") +
                error.code().message());
  }
  started_ = true;
  return {};
}

void Notifier::wake() {
  // A source on the thread's own context runs there, whether or not its loop has begun.
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      [](gpointer self) {
        static_cast<Notifier*>(self)->show_waiting();
        return gboolean{G_SOURCE_REMOVE};
      },
      this, nullptr);
  g_source_attach(source, context_);
  g_source_unref(source);
}

void Notifier::run() {
  GMainContext* context = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    context = context_;
  }
  // Thread-default before libnotify starts: its bus proxy delivers the server's signals (the
  // action, the token, closed) to the context this thread runs.
  g_main_context_push_thread_default(context);
  ready_ = notify_init(app_name_.c_str()) != FALSE;
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  g_main_loop_run(loop);  // never quits: the thread ends with the process
}

void Notifier::show_waiting() {
  for (;;) {
    Note note;
    std::string icon;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (queue_.empty()) return;
      note = std::move(queue_.front());
      queue_.pop_front();
      icon = icon_;
    }
    if (ready_) show(note, icon);
  }
}

void Notifier::show(const Note& note, const std::string& icon) {
  // Notification servers may read the body as markup.
  gchar* body = g_markup_escape_text(note.body.c_str(), static_cast<gssize>(note.body.size()));
  NotifyNotification* shown =
      notify_notification_new(note.title.c_str(), body, icon.empty() ? nullptr : icon.c_str());
  g_free(body);
  notify_notification_set_hint_string(shown, "desktop-entry", desktop_entry_.c_str());
  notify_notification_add_action(
      shown, "default", kOpenLabel,
      [](NotifyNotification* notification, char*, gpointer self) {
        // The token is the click's, and only valid while its action runs.
        const char* token = notify_notification_get_activation_token(notification);
        static_cast<Notifier*>(self)->clicked(token != nullptr ? token : "");
      },
      this, nullptr);
  g_signal_connect(shown, "closed", G_CALLBACK(+[](NotifyNotification* closed, gpointer self) {
                     static_cast<Notifier*>(self)->release(closed);
                   }),
                   this);
  // Best effort: a failure is dropped, and nothing will close the notification then.
  if (!notify_notification_show(shown, nullptr)) {
    g_object_unref(shown);
    return;
  }
  keep(shown);
}

void Notifier::keep(NotifyNotification* shown) {
  kept_.push_back(shown);
  if (kept_.size() <= kMaxKept) return;
  // Replaced by newer ones: its click is no longer answered.
  NotifyNotification* oldest = kept_.front();
  kept_.pop_front();
  g_object_unref(oldest);
}

void Notifier::release(NotifyNotification* closed) {
  auto kept = std::find(kept_.begin(), kept_.end(), closed);
  if (kept == kept_.end()) return;  // already replaced by newer ones
  kept_.erase(kept);
  // libnotify holds its own reference while it tells of the close.
  g_object_unref(closed);
}

void Notifier::clicked(std::string activation_token) {
  std::function<void(std::string)> on_click;
  {
    std::lock_guard<std::mutex> guard(lock_);
    on_click = on_click_;
  }
  if (!on_click) return;
  main_.post([on_click = std::move(on_click), token = std::move(activation_token)] {
    on_click(token);
  });
}

}  // namespace tw::shell::gtk
