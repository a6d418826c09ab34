#include "shell/gtk/notifier.h"

#include <libnotify/notify.h>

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
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (queue_.size() >= kMaxWaiting) return fail("too many notifications are waiting");
    queue_.push_back(Note{title, body});
    if (!started_) {
      started_ = true;
      // Detached: it lives as long as the process and owns every libnotify call.
      std::thread([this] { run(); }).detach();
    }
  }
  waiting_.notify_one();
  return {};
}

void Notifier::clicked(const std::string& activation_token) {
  std::function<void(std::string)> on_click;
  {
    std::lock_guard<std::mutex> guard(lock_);
    on_click = on_click_;
  }
  if (on_click) on_click(activation_token);
}

void Notifier::run() {
  bool ready = notify_init(app_name_.c_str()) != FALSE;
  for (;;) {
    Note note;
    std::string icon;
    {
      std::unique_lock<std::mutex> held(lock_);
      waiting_.wait(held, [this] { return !queue_.empty(); });
      note = std::move(queue_.front());
      queue_.pop_front();
      icon = icon_;
    }
    if (!ready) continue;
    // Notification servers may read the body as markup.
    gchar* body = g_markup_escape_text(note.body.c_str(), static_cast<gssize>(note.body.size()));
    NotifyNotification* shown =
        notify_notification_new(note.title.c_str(), body, icon.empty() ? nullptr : icon.c_str());
    g_free(body);
    notify_notification_set_hint_string(shown, "desktop-entry", desktop_entry_.c_str());
    // libnotify delivers the action and the close on the main loop (this thread runs none).
    notify_notification_add_action(
        shown, "default", kOpenLabel,
        [](NotifyNotification* notification, char*, gpointer self) {
          const char* token = notify_notification_get_activation_token(notification);
          static_cast<Notifier*>(self)->clicked(token != nullptr ? token : "");
        },
        this, nullptr);
    // Kept until the server closes it: the action needs the object alive.
    g_signal_connect(shown, "closed", G_CALLBACK(+[](NotifyNotification* notification, gpointer) {
                       g_object_unref(notification);
                     }),
                     nullptr);
    // Best effort: a failure is dropped, and nothing will close the notification then.
    if (!notify_notification_show(shown, nullptr)) g_object_unref(shown);
  }
}

}  // namespace tw::shell::gtk
