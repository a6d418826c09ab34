#pragma once
// The two keys the tray reads from the agent's agent.json, from the file's whole text.

#include <optional>
#include <string>
#include <string_view>

namespace tw {

// `deviceId` when `text` is UTF-8 holding one JSON object whose deviceId is a non-empty string.
std::optional<std::string> device_id_in(std::string_view text);
// `apiUrl`, serialised, when it is a string that parses as an absolute URL; same file rules.
std::optional<std::string> api_url_in(std::string_view text);

}  // namespace tw
