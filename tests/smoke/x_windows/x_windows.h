#pragma once
// Top-level windows as the X server sees them (they may belong to another process), found by
// title and acted on as a user would. The desktop scripts and benchmarks run without a window
// manager, so nothing else closes, raises or clicks them. Kept apart: Xlib's macros (Status, True,
// None) clash with our names.

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/result.h"

namespace tw::test {

// A left click at (x, y), in the window's own coordinates, of each shown window titled `title`,
// raised first, as the user's pointer makes it (XTest). With `pointer_leaves`, the pointer then
// moves to the screen's far corner, so no hover state stays lit. The number of windows clicked.
Result<int> click_windows_at(const char* title, int x, int y, bool pointer_leaves = false);

// Presses and releases the key named `key` (an X keysym name: "Left", "Page_Down", "a") as the
// user's keyboard does (XTest): it goes to the window that has the keyboard focus.
Status press_key(const char* key);

// Asks each shown window titled `title` to close (WM_DELETE_WINDOW). The number asked.
Result<int> close_windows(const char* title);

// Gives the keyboard focus to the shown window titled `title` (the last one, should several be),
// as a window manager does when the user picks a window. The number of windows of that title.
Result<int> focus_window(const char* title);

// Opens a small window titled `title` in the screen's bottom right corner, gives it the focus, and
// keeps it until the process ends: the other window a user turns to.
Result<int> hold_other_window(const char* title);

// Repaints of each shown window titled `title` over `seconds`, as the X server sees them drawn
// (Damage): how many rectangles and their area in pixels.
struct Repaints {
  long rectangles = 0;
  long long pixels = 0;
};
Result<Repaints> count_repaints(const char* title, double seconds);

// Whether a window titled `dialog` shows and is transient for (stands over) one titled `parent`.
bool shows_over(const char* dialog, const char* parent);

// One picture of a window's contents, summed up.
struct FrameColours {
  double near_white = 0;         // the share of pixels with every channel at 230 or above
  std::uint32_t commonest = 0;   // the most frequent colour, 0xRRGGBB
  double commonest_share = 0;
};

// Waits up to `wait` for a window titled `title` to be mapped, then takes `count` pictures of it,
// the first at once and then one every `interval`: what a person sees as it opens. `watching`
// runs once the display is open, before the wait.
Result<std::vector<FrameColours>> first_frames(const char* title, std::chrono::milliseconds wait,
                                               int count, std::chrono::milliseconds interval,
                                               const std::function<void()>& watching = {});

}  // namespace tw::test
