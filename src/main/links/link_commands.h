#pragma once
// The page's two link commands: open_url (only links that pass the link rules) and
// open_web_editor. Both hand the link to the desktop's URL opener and return once it has taken it.

#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "common/result.h"

namespace tw {

inline constexpr const char* kLinkRefused = "That link isn't one Tarnwick opens.";

// The page commands below, by name: the shell brings each call's activation token.
inline constexpr std::array<std::string_view, 2> kLinkCommands = {"open_url", "open_web_editor"};

// Null once the opener took `url` (exactly as given), kLinkRefused when no rule accepts it, or
// the opener's description of its failure. The application that takes the link comes forward
// with `activation_token` (the click's).
Result<nlohmann::json> open_url_command(App& app, const std::string& url,
                                        const std::string& activation_token = {});

// Opens "/dashboard" on the service's web origin (apiUrl's when it is http or https, else the
// built-in one). Null, or the opener's failure text.
Result<nlohmann::json> open_web_editor_command(App& app, const std::string& activation_token = {});

}  // namespace tw
