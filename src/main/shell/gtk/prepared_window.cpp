// A window made ready ahead of its opening, while the user is likely to ask for it (the icon's
// menu shows): the window process starts and its page loads unseen, so opening it costs only its
// first frames. One not opened in time is let go, and with it the process when it shows nothing.

#include "shell/gtk/window_process.h"
#include "window_link/window_protocol.h"

namespace tw::shell::gtk {

namespace wp = window_link::protocol;

Status WindowProcess::prepare(const WindowSpec& window_spec) {
  if (windows_.count(window_spec.label) != 0) return {};
  if (prepared_ != window_spec.label) {
    if (!channel_) {
      if (Status started = start(); !started) {
        end_process(true);
        return started;
      }
    }
    Status sent = send_opening(frames::make(wp::op::kPrepare, window_fields(window_spec)));
    if (!sent) {
      if (windows_.empty()) end_process(true);
      return sent;
    }
    prepared_ = window_spec.label;
  }
  // A menu shown again keeps it.
  if (prepared_timer_ != 0) g_source_remove(prepared_timer_);
  prepared_timer_ = g_timeout_add_seconds(
      kPreparedKeepSeconds,
      [](gpointer self) {
        static_cast<WindowProcess*>(self)->let_prepared_go();
        return gboolean{G_SOURCE_REMOVE};
      },
      this);
  return {};
}

void WindowProcess::take_prepared(const std::string& label) {
  if (prepared_ == label) forget_prepared();
}

void WindowProcess::forget_prepared() {
  prepared_.reset();
  if (prepared_timer_ != 0) g_source_remove(std::exchange(prepared_timer_, 0));
}

void WindowProcess::let_prepared_go() {
  prepared_timer_ = 0;
  prepared_.reset();
  if (windows_.empty()) end_process(false);
}

}  // namespace tw::shell::gtk
