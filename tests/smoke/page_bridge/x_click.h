#pragma once
// A left click as the user's pointer makes it, through the X server (the window may belong to
// another process). Kept apart: Xlib's macros (Status, True, None) clash with our names.

namespace tw::shell::gtk {

// Clicks at (x, y) of each top-level window titled `title`.
void click_window_at(const char* title, double x, double y);

}  // namespace tw::shell::gtk
