#pragma once
// Top-level windows as the X server sees them (they may belong to another process), found by
// title and acted on as a user would. The desktop scripts and benchmarks run without a window
// manager, so nothing else closes, raises or clicks them. Kept apart: Xlib's macros (Status, True,
// None) clash with our names.

#include "common/result.h"

namespace tw::test {

// A left click at (x, y), in the window's own coordinates, of each shown window titled `title`,
// raised first, as the user's pointer makes it (XTest). With `pointer_leaves`, the pointer then
// moves to the screen's far corner, so no hover state stays lit. The number of windows clicked.
Result<int> click_windows_at(const char* title, int x, int y, bool pointer_leaves = false);

// Asks each shown window titled `title` to close (WM_DELETE_WINDOW). The number asked.
Result<int> close_windows(const char* title);

// Whether a window titled `dialog` shows and is transient for (stands over) one titled `parent`.
bool shows_over(const char* dialog, const char* parent);

}  // namespace tw::test
