#pragma once
#include <optional>
#include <string>

#include "app/app.h"

namespace tw {

inline constexpr const char* kManagerWindowLabel = "main";

// Opens the manager window at `route`, or brings it forward and moves it there. Returns at once.
// A launch's activation token, when given, goes with the window as it is presented.
void open_manager(App& app, std::optional<std::string> route, std::string activation_token = {});
// The body of open_manager's thread.
void show_manager_window(App& app, std::optional<std::string> route,
                         const std::string& activation_token = {});
// Gets the manager window ready to open, when it is not open: the user may soon ask for it (the
// icon's menu shows). Returns at once.
void prepare_manager(App& app);
// Whether the window "main" exists.
bool manager_window(App& app);

}  // namespace tw
