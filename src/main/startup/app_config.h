#pragma once
// The one configuration the program hands the shell before the application is built.

#include "shell/shell.h"

namespace tw::config {

// Identity, the page policy, the embedded files, the page's permissions, the window icon, and
// "--hidden" for the launch-at-login entry.
shell::AppConfig make_app_config();

}  // namespace tw::config
