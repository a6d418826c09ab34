#pragma once
// JSON from outside (standard input, the agent, files) parsed with a bound on nesting, so no
// input can exhaust the stack when the value is written out again.

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tw::hook {

inline constexpr std::size_t kMaxJsonDepth = 512;

// True when no array or object in `text` is nested deeper than `max_depth` (strings skipped).
bool nesting_within(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// One JSON value with optional JSON white space around it; std::nullopt when it does not parse,
// starts with a byte order mark or is nested too deeply.
std::optional<nlohmann::json> parse_json(std::string_view text);

// Compact, keys sorted, invalid UTF-8 replaced: the form of everything this program writes.
std::string write_json(const nlohmann::json& value);

}  // namespace tw::hook
