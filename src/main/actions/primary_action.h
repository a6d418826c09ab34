#pragma once
// The primary action, shared by the icon's click, the menu and a second launch.

#include <string>

#include "app/app.h"

namespace tw {

// The desktop editor in the "full" app mode, else the manager. Returns at once.
void open_primary_window(App& app, std::string activation_token = {});

}  // namespace tw
