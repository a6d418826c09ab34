#pragma once
// Both processes carry the application's identifier as their program name and class, so the
// windows' WM_CLASS and Wayland app id name the desktop entry <identifier>.desktop.

#include <string>

namespace tw::window_link {

// GTK's start: gtk_init_check with the program name and class set to `identifier` before the
// display opens (its leader window carries the class too); an empty identifier sets nothing.
bool start_gtk_as(const std::string& identifier);

}  // namespace tw::window_link
