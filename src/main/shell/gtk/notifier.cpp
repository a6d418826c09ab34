#include "shell/gtk/notifier.h"

#include <libnotify/notify.h>

#include <thread>

namespace tw::shell::gtk {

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

void Notifier::run() {
  bool ready = notify_init(app_name_.c_str()) != FALSE;
  for (;;) {
    Note note;
    {
      std::unique_lock<std::mutex> held(lock_);
      waiting_.wait(held, [this] { return !queue_.empty(); });
      note = std::move(queue_.front());
      queue_.pop_front();
    }
    if (!ready) continue;
    // Notification servers may read the body as markup.
    gchar* body = g_markup_escape_text(note.body.c_str(), static_cast<gssize>(note.body.size()));
    NotifyNotification* shown = notify_notification_new(note.title.c_str(), body, nullptr);
    g_free(body);
    notify_notification_show(shown, nullptr);  // best effort: failures are dropped
    g_object_unref(shown);
  }
}

}  // namespace tw::shell::gtk
