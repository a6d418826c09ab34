#pragma once
// Whether the desktop draws a window now. GDK tells a minimized window on X11; on Wayland nothing
// tells GTK 3 that its window is minimized (the protocol has no such state), but the compositor
// stops asking it for frames: there the window draws a frame and asks for the next, which comes
// at once while the window shows and not at all while it does not. Main thread only.

#include <gtk/gtk.h>

#include <functional>

namespace tw::window_program {

// How long a window on Wayland has to draw its two frames.
inline constexpr guint kDrawnWithinMs = 1000;

// What GDK knows: the window is not mapped, or minimized (not told on Wayland).
bool window_minimized_or_hidden(GtkWidget* window);

// Calls `done` with whether `window` is drawn: at once where GDK knows, else once it has drawn
// two frames or kDrawnWithinMs have passed. `done` may run after the window has gone.
void check_window_drawn(GtkWidget* window, std::function<void(bool drawn)> done);

}  // namespace tw::window_program
