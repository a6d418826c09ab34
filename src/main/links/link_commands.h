#pragma once
// The page's two link commands: open_url (only links that pass the link rules) and
// open_web_editor. Both hand the link to the desktop's URL opener and return once it has taken it.

#include <string>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "common/result.h"

namespace tw {

inline constexpr const char* kLinkRefused = "That link isn't one Tarnwick opens.";

// Null once the opener took `url` (exactly as given), kLinkRefused when no rule accepts it, or
// the opener's description of its failure.
Result<nlohmann::json> open_url_command(App& app, const std::string& url);

// Opens "/dashboard" on the service's web origin (apiUrl's when it is http or https, else the
// built-in one). Null, or the opener's failure text.
Result<nlohmann::json> open_web_editor_command(App& app);

}  // namespace tw
