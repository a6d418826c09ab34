#include "bounded_json.h"

#include "common/json_limits.h"

namespace tw::hook {

std::optional<nlohmann::json> parse_json(std::string_view text) {
  return json_limits::parse(text);
}

std::string write_json(const nlohmann::json& value, std::size_t expected_size) {
  if (expected_size == 0) return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(expected_size);
  nlohmann::detail::serializer<nlohmann::json> writer(
      nlohmann::detail::output_adapter<char>(out), ' ', nlohmann::json::error_handler_t::replace);
  writer.dump(value, false, false, 0);
  return out;
}

}  // namespace tw::hook
