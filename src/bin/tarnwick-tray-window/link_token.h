#pragma once
// The activation token for a link the page hands to the desktop, made here, where the user's
// click happened: on Wayland a token the compositor grants for that input on our window, on X11 a
// startup id carrying the click's time. The tray launches the link with it, so the browser comes
// forward. Main thread only.

#include <string>

namespace tw::window_program {

// For the user's latest action in our windows; "" when the desktop gives none.
std::string link_activation_token();

}  // namespace tw::window_program
