#include "agent/agent_client.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <string_view>

#include "agent/agent_errors.h"
#include "agent/control_file.h"
#include "agent/json_reader.h"
#include "common/files.h"
#include "common/http_exchange.h"
#include "common/utf8.h"
#include "home/agent_home.h"

namespace tw {
namespace {

using agent_error::kDaemonDown;
using nlohmann::json;

constexpr const char* kNoAnswer =
    "The agent is running but didn't answer within 5s (busy or restarting). Retrying\u2026";
constexpr std::chrono::milliseconds kTimeout{5000};
constexpr std::size_t kReplyLimit = 10 * 1024 * 1024;
// The agent writes its control file in a few dozen bytes.
constexpr std::size_t kAgentFileLimit = 1024 * 1024;

bool ascii_ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

bool is_dot_segment(std::string_view s) {
  for (const char* dots : {".", "%2e", "..", ".%2e", "%2e.", "%2e%2e"}) {
    if (ascii_ieq(s, dots)) return true;
  }
  return false;
}

// The "/api/" prefix alone can be walked around ("/api/../x", "/api\..\x"): a browser-style URL
// join would resolve those segments, so they are refused, with anything that could split or
// bend the request line.
bool acceptable_path(std::string_view path) {
  if (path.size() < 5 || path.substr(0, 5) != "/api/") return false;
  for (unsigned char c : path) {
    if (c <= 0x20 || c == 0x7f || c == '\\') return false;
  }
  std::string_view route = path.substr(0, path.find_first_of("?#"));
  std::size_t start = 1;
  for (;;) {
    std::size_t slash = route.find('/', start);
    if (is_dot_segment(route.substr(start, slash == std::string_view::npos ? slash : slash - start))) {
      return false;
    }
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool process_alive(std::int64_t pid) {
  if (pid < 1 || pid > 2147483647) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

Result<json> read_reply(int status, const std::string& raw_body) {
  // A body that is not UTF-8 counts as empty, as a cut-off one does.
  const std::string body = utf8::is_valid(raw_body) ? raw_body : std::string();
  const std::string_view trimmed = utf8::trim(body);
  if (status >= 400) {
    auto value = read_json_value(body);
    if (value.ok() && value->is_object()) {
      auto error = value->find("error");
      if (error != value->end() && error->is_string() && !error->get_ref<const std::string&>().empty()) {
        return fail(error->get<std::string>());
      }
    }
    if (!trimmed.empty()) return fail("HTTP " + std::to_string(status) + ": " + std::string(trimmed));
    return fail("HTTP " + std::to_string(status));
  }
  if (trimmed.empty()) return json(nullptr);
  return read_json_value(body);
}

}  // namespace

Result<json> agent_request(const std::string& method, const std::string& path,
                           const std::optional<json>& body) {
  if (!acceptable_path(path)) return fail("bad path " + path);

  auto text = files::read_small_file(data_dir() / "control.json", kAgentFileLimit);
  if (!text) return fail(kDaemonDown);
  auto control = read_control(*text);
  if (!control) return fail(kDaemonDown);
  if (control->pid && !process_alive(*control->pid)) return fail(kDaemonDown);

  http::Request request;
  request.method = method;
  // A fragment belongs to the URL, never to the request line.
  request.target = path.substr(0, path.find('#'));
  request.timeout = kTimeout;
  request.body_limit = kReplyLimit;
  // An empty token is sent too; the space before it would end the value, which is trimmed there
  // anyway, so the header carries the scheme alone.
  request.headers.emplace_back("Authorization",
                               control->token.empty() ? "Bearer" : "Bearer " + control->token);
  if (method == "POST") {
    if (body) {
      request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
      request.body = body->dump(2, ' ', false, json::error_handler_t::replace);
    }
  } else if (method != "GET") {
    return fail("unsupported method " + method);
  }

  http::Exchange done = http::exchange(control->port, request);
  switch (done.outcome) {
    case http::Outcome::Ok:
      return read_reply(done.response.status, done.response.body);
    case http::Outcome::BodyIncomplete:
      return read_reply(done.response.status, std::string());
    case http::Outcome::ConnectFailed:
    case http::Outcome::ConnectionLost:
      return fail(kDaemonDown);
    case http::Outcome::TimedOutBeforeHeader:
      return fail(kNoAnswer);
    case http::Outcome::ProtocolError:
    case http::Outcome::InvalidRequest:
      break;
  }
  return fail(done.detail);
}

}  // namespace tw
