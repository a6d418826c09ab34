#pragma once
// The agent's control.json as the tray reads it: strict types, no key given twice.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

struct Control {
  std::uint16_t port = 0;
  std::string token;
  std::optional<std::int64_t> pid;  // none when absent or null
};

// The record in `text` (the whole file), or none when any reading rule is broken: not UTF-8,
// not exactly one JSON value, an object without port or token or with one of the three keys
// twice, an array not of three elements, or a value of the wrong type or range.
std::optional<Control> read_control(std::string_view text);

}  // namespace tw
