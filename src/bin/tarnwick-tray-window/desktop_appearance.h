#pragma once
// The desktop's light or dark preference and its animation setting, for the web view.

#include <functional>

namespace tw::window_program {

// GTK 3 does not read the settings portal, where desktops publish the colour scheme (and some the
// animation setting). This mirrors those into GtkSettings, from which the web view takes
// prefers-color-scheme and prefers-reduced-motion, now and whenever the desktop changes them.
// Asynchronous; without a portal nothing changes. `read` runs once the desktop's current settings
// are applied (or there are none to read). Call once, on the main thread, after gtk_init.
void follow_desktop_appearance(std::function<void()> read);

// Whether the web view's pages see the desktop prefer dark (prefers-color-scheme), as WebKitGTK
// decides it from GtkSettings: the dark-theme preference, else a dark GTK theme by name.
bool desktop_prefers_dark();

}  // namespace tw::window_program
