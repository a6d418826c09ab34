#pragma once
// Desktop notifications through libnotify. Showing one is a synchronous D-Bus call, so they are
// shown one after another on a thread of their own; the caller never waits. libnotify keeps its
// notifications in a list without a lock, so every libnotify call, the release of each
// notification included, happens on that thread, which runs a main context of its own for the
// server's signals.
//
// Each carries the program's icon and the "desktop-entry" hint, so the server shows and groups it
// as the application's, and a default action: a click on it runs `on_click` on the main thread
// with the click's activation token. libnotify answers the action only while the notification
// lives, so the last few shown are kept: each until the server closes it or newer ones replace it
// (a server that keeps notifications in a history never says they closed).

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "common/result.h"
#include "shell/gtk/main_thread.h"

typedef struct _NotifyNotification NotifyNotification;

namespace tw::shell::gtk {

class Notifier {
 public:
  // The most notifications waiting at once; more are refused rather than piled up.
  static constexpr std::size_t kMaxWaiting = 32;
  // The most shown notifications kept for their click.
  static constexpr std::size_t kMaxKept = 8;

  // `desktop_entry`: the desktop entry's name without ".desktop". Clicks are posted to `main`.
  Notifier(std::string app_name, std::string desktop_entry, MainThread& main)
      : app_name_(std::move(app_name)), desktop_entry_(std::move(desktop_entry)), main_(main) {}
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // The icon notifications carry: an icon name or an absolute file path ("" for none).
  void set_icon(std::string icon);
  // Runs on the main thread when the user clicks a notification; the token may be "".
  void set_on_click(std::function<void(std::string activation_token)> on_click);

  // Queues one notification. The body is shown as plain text (markup is escaped). Fails when too
  // many are waiting, or when the notifications' thread cannot start (the next call tries again).
  Status notify(const std::string& title, const std::string& body);

 private:
  struct Note {
    std::string title;
    std::string body;
  };
  // With lock_ held.
  Status start_thread();
  void wake();
  // On the notifications' thread.
  void run();
  void show_waiting();
  void show(const Note& note, const std::string& icon);
  void keep(NotifyNotification* shown);
  void release(NotifyNotification* closed);
  void clicked(std::string activation_token);

  std::string app_name_;
  std::string desktop_entry_;
  MainThread& main_;
  std::mutex lock_;
  std::deque<Note> queue_;
  std::string icon_;
  std::function<void(std::string)> on_click_;
  GMainContext* context_ = nullptr;  // the thread's, made with it; lives as long as the process
  bool started_ = false;             // the thread runs
  // The notifications' thread only.
  bool ready_ = false;  // libnotify is initialised
  std::deque<NotifyNotification*> kept_;
};

}  // namespace tw::shell::gtk
