#pragma once
// The desktop editor: the program the agent offers from ~/.tarnwick/desktop, started on a thread
// of its own and left to run. A failed launch stores its text for the page (editor_error) and
// opens the manager at "overview".

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/app.h"

namespace tw {

// Starts launch_desktop_editor on a new detached thread and returns at once.
void open_editor(App& app);

// The launch itself: asks the agent for the program (retrying every 2 s while it is getting
// ready, for at most 600 s on the app's clock), checks it lies inside the desktop folder and
// starts it. Blocks; `sleep` waits between tries (tests move a manual clock there).
void launch_desktop_editor(App& app);
void launch_desktop_editor(App& app,
                           const std::function<void(std::chrono::milliseconds)>& sleep);

// The "full" mode's primary action: sign-in check, the agent started when stopped, then
// open_editor. Blocks; run it on a thread of its own.
void open_editor_flow(App& app);

// The failure of the last launch that passed its sign-in test, or none (EDITOR_ERROR).
std::optional<std::string> editor_error();

}  // namespace tw
