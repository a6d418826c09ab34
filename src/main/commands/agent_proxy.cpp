#include "commands/agent_proxy.h"

#include "agent/agent_client.h"
#include "agent/agent_errors.h"
#include "agent/json_reader.h"
#include "common/utf8.h"
#include "common/web_url.h"

namespace tw {
namespace {

using agent_error::kDaemonDown;
using nlohmann::json;

}  // namespace

std::optional<std::vector<std::string>> ai_fallback_args(const ApiArgs& args) {
  auto body_text = [&] {
    return args.body ? args.body->dump(-1, ' ', false, json::error_handler_t::replace)
                     : std::string("{}");
  };
  if (args.method == "POST" && args.path == "/api/ai/validate")
    return std::vector<std::string>{"ai", "validate", body_text()};
  if (args.method == "POST" && args.path == "/api/ai")
    return std::vector<std::string>{"ai", "set", body_text()};
  if (args.method == "GET" && args.path == "/api/ai") return std::vector<std::string>{"ai", "get"};
  return std::nullopt;
}

Result<json> read_fallback_output(const std::string& method, const Result<CliOutput>& ran) {
  if (!ran) return fail(kDaemonDown);
  if (ran->code == 0) {
    auto value = read_json_value(ran->stdout_text);
    if (!value) return fail(kDaemonDown);
    return std::move(*value);
  }
  // Only the writing rows pass the command line's own message on.
  if (method == "GET" || ran->stderr_text.empty()) return fail(kDaemonDown);
  return fail(std::string(utf8::trim(ran->stderr_text)));
}

Result<json> api_request(const ApiArgs& args, const CliRunner& run) {
  Result<json> answer = agent_request(args.method, args.path, args.body);
  if (!answer && answer.error() == kDaemonDown) {
    if (auto fallback = ai_fallback_args(args)) {
      return read_fallback_output(args.method, run(*fallback));
    }
  }
  return answer;
}

bool api_method_writes(const std::string& method) { return method != "GET"; }

std::optional<std::string> web_origin_of(const std::string& api_url) {
  auto url = web::parse_url(api_url);
  if (!url) return std::nullopt;
  return url->origin();
}

json local_status() {
  std::optional<std::string> device = agent_device_id();
  std::optional<std::string> api_url = agent_api_url();
  std::optional<std::string> origin = api_url ? web_origin_of(*api_url) : std::nullopt;
  bool running = agent_request("GET", "/api/state", std::nullopt).ok();
  json status = json::object();
  status["loggedIn"] = device.has_value();
  status["deviceId"] = device ? json(*device) : json(nullptr);
  status["webOrigin"] = origin ? json(*origin) : json(nullptr);
  status["daemonRunning"] = running;
  return status;
}

}  // namespace tw
