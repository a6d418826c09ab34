#pragma once
// JSON from outside (standard input, the agent, files) parsed within the limits of
// common/json_limits.h, so no input can exhaust the stack or the memory of this program.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tw::hook {

// One JSON value with optional JSON white space around it; std::nullopt when it does not parse,
// starts with a byte order mark, holds a NUL byte, is nested too deeply or too costly to hold.
std::optional<nlohmann::json> parse_json(std::string_view text);

// Compact, keys sorted, invalid UTF-8 replaced: the form of everything this program writes.
std::string write_json(const nlohmann::json& value);

}  // namespace tw::hook
