#pragma once
// JSON text rewritten in the form nlohmann::json's dump() gives its parse (compact, the keys of
// every object in ascending byte order, the last of duplicate keys, strings and numbers as that
// writer writes them), without building the value: strings that need no change are copied whole,
// so a large message costs one pass over its bytes and one copy.

#include <string>
#include <string_view>

namespace tw::json_compact {

// Appends the rewritten `text` to `out`. False, with `out` as it was, for a text that
// json_limits::parse would refuse: not one JSON value with JSON white space around it, a byte
// order mark, a NUL byte, nesting too deep, a structure too costly to hold, invalid UTF-8 in a
// string, a number beyond the range of a double.
bool append(std::string_view text, std::string& out);

}  // namespace tw::json_compact
