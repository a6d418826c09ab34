#include "window_drawn.h"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <utility>

namespace tw::window_program {

namespace {

// Two frames of a window on Wayland, asked for one after the other.
struct FrameWatch {
  GtkWidget* window;
  GdkFrameClock* clock;
  std::function<void(bool)> done;
  gulong painted = 0;
  guint timer = 0;
  int frames = 0;
};

void finish(FrameWatch* watch, bool drawn) {
  g_signal_handler_disconnect(watch->clock, watch->painted);
  if (watch->timer != 0) g_source_remove(watch->timer);
  auto done = std::move(watch->done);
  g_object_unref(watch->clock);
  g_object_unref(watch->window);
  delete watch;
  done(drawn);
}

void ask_for_frame(GtkWidget* window) { gtk_widget_queue_draw_area(window, 0, 0, 1, 1); }

}  // namespace

bool window_minimized_or_hidden(GtkWidget* window) {
  GdkWindow* shown = gtk_widget_get_window(window);
  return shown == nullptr || !gtk_widget_get_mapped(window) ||
         (gdk_window_get_state(shown) &
          (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) != 0;
}

void check_window_drawn(GtkWidget* window, std::function<void(bool drawn)> done) {
  if (window_minimized_or_hidden(window)) return done(false);
#ifdef GDK_WINDOWING_WAYLAND
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  if (GDK_IS_WAYLAND_WINDOW(gtk_widget_get_window(window)) && clock != nullptr) {
    auto* watch = new FrameWatch{GTK_WIDGET(g_object_ref(window)),
                                 GDK_FRAME_CLOCK(g_object_ref(clock)), std::move(done)};
    // After the first frame the clock waits for the compositor's word that it was shown.
    watch->painted = g_signal_connect(
        clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
          auto* self = static_cast<FrameWatch*>(data);
          if (++self->frames == 2) return finish(self, true);
          ask_for_frame(self->window);
        }),
        watch);
    watch->timer = g_timeout_add(kDrawnWithinMs, [](gpointer data) {
      auto* self = static_cast<FrameWatch*>(data);
      self->timer = 0;
      finish(self, false);
      return gboolean{G_SOURCE_REMOVE};
    }, watch);
    ask_for_frame(window);
    return;
  }
#endif
  done(true);
}

}  // namespace tw::window_program
