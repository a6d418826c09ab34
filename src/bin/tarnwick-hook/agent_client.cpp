#include "agent_client.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "bounded_json.h"
#include "common/files.h"
#include "common/http_exchange.h"
#include "common/utf8.h"

namespace tw::hook {
namespace {

constexpr std::size_t kReplyLimit = 10 * 1024 * 1024;

// Only integers written without fraction or exponent count; the JSON reader keeps them apart.
std::optional<std::int64_t> integer_of(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

bool process_exists(std::int64_t pid) {
  if (pid < 1 || pid > 2147483647) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

std::optional<ControlEntry> parse_control(std::string_view text) {
  std::optional<nlohmann::json> value = parse_json(text);
  if (!value || !value->is_object()) return std::nullopt;

  // The liveness test comes first: a file whose process is gone fails whatever else it holds.
  if (auto pid = value->find("pid"); pid != value->end() && pid->is_number()) {
    std::optional<std::int64_t> number = integer_of(*pid);
    if (!number || !process_exists(*number)) return std::nullopt;
  }
  auto port = value->find("port");
  if (port == value->end()) return std::nullopt;
  std::optional<std::int64_t> port_number = integer_of(*port);
  if (!port_number || *port_number < 1 || *port_number > 65535) return std::nullopt;
  auto token = value->find("token");
  if (token == value->end() || !token->is_string()) return std::nullopt;
  const auto& token_text = token->get_ref<const std::string&>();
  if (token_text.empty()) return std::nullopt;
  return ControlEntry{token_text, static_cast<unsigned short>(*port_number)};
}

std::optional<ControlEntry> read_control(const std::string& control_path) {
  Result<std::string> text = files::read_small_file(control_path, kSmallFileLimit);
  if (!text.ok() || !utf8::is_valid(*text)) return std::nullopt;
  return parse_control(*text);
}

std::optional<std::string> post_to_agent(unsigned short port, const std::string& path,
                                         const std::string& token, std::string body,
                                         unsigned timeout_seconds) {
  http::Request request;
  request.method = "POST";
  request.target = path;
  request.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
  request.body = std::move(body);
  request.timeout = std::chrono::seconds(timeout_seconds);
  request.body_limit = kReplyLimit;
  http::Exchange result = http::exchange(port, request);
  if (result.outcome != http::Outcome::Ok) return std::nullopt;
  if (result.response.status < 200 || result.response.status > 299) return std::nullopt;
  if (!utf8::is_valid(result.response.body)) return std::nullopt;
  return std::move(result.response.body);
}

}  // namespace tw::hook
