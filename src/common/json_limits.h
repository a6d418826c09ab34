#pragma once
// Limits on JSON read from outside (files, peers, standard input), checked before the reader
// builds anything: the value's depth bounds the stack of every later walk (writing it out is
// recursive), and its estimated size in memory bounds what one message can cost.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tw::json_limits {

inline constexpr std::size_t kMaxDepth = 512;
// What the parsed form of one message may take, estimated from its structure.
inline constexpr std::size_t kMaxParsedBytes = 128u * 1024 * 1024;

// Why `text` cannot be read as JSON within the limits, or none when it may be parsed: a NUL
// byte (which the reader would take for the end of the text), an array or object nested deeper
// than `max_depth`, or a structure too costly to hold. Strings are skipped, so brackets inside
// them count for nothing.
std::optional<std::string> refusal(std::string_view text, std::size_t max_depth = kMaxDepth);

// One JSON value with optional JSON white space around it; none when it does not parse, starts
// with a byte order mark or breaks a limit.
std::optional<nlohmann::json> parse(std::string_view text);

}  // namespace tw::json_limits
