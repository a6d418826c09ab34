#pragma once
// Reading one JSON value from outside text, keeping the reader's own description of a failure.

#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace tw {

// The one JSON value of `text` (JSON white space around it allowed), or the reader's description
// of why it is not one (text that breaks the limits of common/json_limits.h is not one), such as "parse error at line 1, column 1: syntax error while parsing
// value - invalid literal; last read: 'x'".
Result<nlohmann::json> read_json_value(std::string_view text);

}  // namespace tw
