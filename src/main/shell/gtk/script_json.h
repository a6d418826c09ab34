#pragma once
// JSON written into a script for the page: valid UTF-8, with U+2028 and U+2029 escaped, since
// older script engines end a string literal at either.

#include <string>

#include <nlohmann/json.hpp>

namespace tw::shell::gtk {

std::string script_json(const nlohmann::json& value);

}  // namespace tw::shell::gtk
