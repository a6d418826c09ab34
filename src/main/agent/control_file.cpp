#include "agent/control_file.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "common/json_limits.h"
#include "common/utf8.h"

namespace tw {
namespace {

using nlohmann::json;

// A JSON number written as an integer; nlohmann reads fractions, exponents and integers beyond
// 64 bits as floating point.
bool is_integer(const json& v) { return v.is_number_integer(); }

std::optional<std::uint16_t> port_of(const json& v) {
  if (!is_integer(v)) return std::nullopt;
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(n);
  }
  auto n = v.get<std::int64_t>();
  if (n < 0 || n > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(n);
}

// Outer optional: valid or not; inner: the pid, none for null.
std::optional<std::optional<std::int64_t>> pid_of(const json& v) {
  if (v.is_null()) return std::optional<std::int64_t>{};
  if (!is_integer(v)) return std::nullopt;
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return std::optional<std::int64_t>(static_cast<std::int64_t>(n));
  }
  return std::optional<std::int64_t>(v.get<std::int64_t>());
}

}  // namespace

std::optional<Control> read_control(std::string_view text) {
  if (!utf8::is_valid(text)) return std::nullopt;
  // The parser would skip a byte-order mark; the file must hold nothing but the value.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  if (json_limits::refusal(text)) return std::nullopt;

  int port_seen = 0, token_seen = 0, pid_seen = 0;
  json::parser_callback_t count_keys = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1 && parsed.is_string()) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (key == "port") ++port_seen;
      if (key == "token") ++token_seen;
      if (key == "pid") ++pid_seen;
    }
    return true;
  };
  json value = json::parse(text.begin(), text.end(), count_keys, false);
  if (value.is_discarded()) return std::nullopt;

  const json *port = nullptr, *token = nullptr, *pid = nullptr;
  if (value.is_object()) {
    if (port_seen != 1 || token_seen != 1 || pid_seen > 1) return std::nullopt;
    port = &value["port"];
    token = &value["token"];
    if (pid_seen == 1) pid = &value["pid"];
  } else if (value.is_array() && value.size() == 3) {
    port = &value[0];
    token = &value[1];
    pid = &value[2];
  } else {
    return std::nullopt;
  }

  Control control;
  auto p = port_of(*port);
  if (!p || !token->is_string()) return std::nullopt;
  control.port = *p;
  control.token = token->get<std::string>();
  if (pid) {
    auto id = pid_of(*pid);
    if (!id) return std::nullopt;
    control.pid = *id;
  }
  return control;
}

}  // namespace tw
