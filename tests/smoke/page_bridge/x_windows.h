#pragma once
// Top-level windows as the X server sees them (they may belong to another process), found by
// title. Kept apart: Xlib's macros (Status, True, None) clash with our names.

namespace tw::shell::gtk {

// A left click at (x, y) of each window titled `title`, raised first, as the user's pointer
// makes it (XTest).
void click_window_at(const char* title, double x, double y);

// Whether a window titled `dialog` shows and is transient for (stands over) one titled `parent`.
bool shows_over(const char* dialog, const char* parent);

}  // namespace tw::shell::gtk
