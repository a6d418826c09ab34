#include "bounded_json.h"

#include "common/json_limits.h"

namespace tw::hook {

std::optional<nlohmann::json> parse_json(std::string_view text) {
  return json_limits::parse(text);
}

std::string write_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tw::hook
