#pragma once
// Desktop notifications through libnotify. Showing one is a synchronous D-Bus call, so they are
// shown one after another on a thread of their own; the caller never waits.
//
// Each carries the program's icon and the "desktop-entry" hint, so the server shows and groups it
// as the application's, and a default action: a click on it runs `on_click` on the main thread
// with the click's activation token. A notification is kept until the server closes it, since
// its action is answered only while it lives.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "common/result.h"

namespace tw::shell::gtk {

class Notifier {
 public:
  // The most notifications waiting at once; more are refused rather than piled up.
  static constexpr std::size_t kMaxWaiting = 32;

  // `desktop_entry`: the desktop entry's name without ".desktop".
  Notifier(std::string app_name, std::string desktop_entry)
      : app_name_(std::move(app_name)), desktop_entry_(std::move(desktop_entry)) {}
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // The icon notifications carry: an icon name or an absolute file path ("" for none).
  void set_icon(std::string icon);
  // Runs on the main thread when the user clicks a notification; the token may be "".
  void set_on_click(std::function<void(std::string activation_token)> on_click);

  // Queues one notification. The body is shown as plain text (markup is escaped).
  Status notify(const std::string& title, const std::string& body);

 private:
  struct Note {
    std::string title;
    std::string body;
  };
  void run();
  void clicked(const std::string& activation_token);

  std::string app_name_;
  std::string desktop_entry_;
  std::mutex lock_;
  std::condition_variable waiting_;
  std::deque<Note> queue_;
  std::string icon_;
  std::function<void(std::string)> on_click_;
  bool started_ = false;
};

}  // namespace tw::shell::gtk
