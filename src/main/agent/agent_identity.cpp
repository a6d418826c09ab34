#include "agent/agent_identity.h"

#include <nlohmann/json.hpp>

#include "agent/agent_client.h"
#include "agent/json_reader.h"
#include "common/files.h"
#include "common/utf8.h"
#include "common/web_url.h"
#include "home/agent_home.h"

namespace tw {
namespace {

using nlohmann::json;

std::optional<std::string> string_key(std::string_view text, const char* key) {
  if (!utf8::is_valid(text)) return std::nullopt;
  auto value = read_json_value(text);
  if (!value || !value->is_object()) return std::nullopt;
  auto found = value->find(key);
  if (found == value->end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<std::string> read_identity() {
  auto text = files::read_small_file(data_dir() / "agent.json", 1024 * 1024);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

std::optional<std::string> device_id_in(std::string_view text) {
  auto id = string_key(text, "deviceId");
  if (!id || id->empty()) return std::nullopt;
  return id;
}

std::optional<std::string> api_url_in(std::string_view text) {
  auto raw = string_key(text, "apiUrl");
  if (!raw) return std::nullopt;
  auto url = web::parse_url(*raw);
  if (!url) return std::nullopt;
  return url->href();
}

std::optional<std::string> agent_device_id() {
  auto text = read_identity();
  return text ? device_id_in(*text) : std::nullopt;
}

std::optional<std::string> agent_api_url() {
  auto text = read_identity();
  return text ? api_url_in(*text) : std::nullopt;
}

}  // namespace tw
