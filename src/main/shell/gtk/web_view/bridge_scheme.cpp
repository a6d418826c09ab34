#include "shell/gtk/web_view/bridge_scheme.h"

#include <atomic>

#include "common/json_limits.h"
#include "shell/bridge_errors.h"
#include "shell/gtk/app_urls.h"
#include "shell/gtk/test_log.h"
#include "shell/gtk/web_view/scheme_response.h"

namespace tw::shell::gtk {

namespace {

using nlohmann::json;

std::string encode(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void answer_text(WebKitURISchemeRequest* request, unsigned status, const std::string& body) {
  finish_request(request, status, body, "application/json",
                 {{"Access-Control-Allow-Origin", kAppOrigin}});
}

void answer(WebKitURISchemeRequest* request, unsigned status, const json& value) {
  answer_text(request, status, encode(value));
}

// One command's answer: the first resolve or reject wins; an answer never given becomes a
// rejection, so the page's promise always settles.
class BridgeReply final : public Reply {
 public:
  BridgeReply(WebKitURISchemeRequest* request, MainThread& main, std::string command)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), main_(main),
        command_(std::move(command)) {}
  ~BridgeReply() override {
    if (!answered_.exchange(true)) send(400, encode(json("the command sent no reply")));
  }
  void resolve(const json& value) override {
    if (!answered_.exchange(true)) send(200, encode(value));
  }
  void resolve_ordered(const nlohmann::ordered_json& value) override {
    if (!answered_.exchange(true))
      send(200, value.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  void reject(const std::string& text) override { reject_with(400, text); }
  void reject_with(unsigned status, const std::string& text) {
    if (!answered_.exchange(true)) send(status, encode(json(text)));
  }

 private:
  // Hands the request's reference to the task that finishes it on the main thread.
  void send(unsigned status, std::string body) {
    if (!test_log_path().empty()) {
      append_line(test_log_path(), "replied " + command_ + " " + std::to_string(status));
    }
    WebKitURISchemeRequest* request = std::exchange(request_, nullptr);
    auto finish = [request, status, body = std::move(body)] {
      answer_text(request, status, body);
      g_object_unref(request);
    };
    if (main_.on_main()) finish();
    else main_.post(finish);
  }

  WebKitURISchemeRequest* request_;
  MainThread& main_;
  std::string command_;
  std::atomic<bool> answered_{false};
};

// The body as text; none when it is larger than we read.
std::optional<std::string> read_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return std::string();
  std::string body;
  char buffer[16384];
  bool ok = true;
  for (;;) {
    gsize got = 0;
    if (!g_input_stream_read_all(stream, buffer, sizeof buffer, &got, nullptr, nullptr)) {
      ok = false;
      break;
    }
    body.append(buffer, got);
    if (body.size() > kMaxBridgeBody) {
      ok = false;
      break;
    }
    if (got < sizeof buffer) break;
  }
  g_object_unref(stream);
  if (!ok) return std::nullopt;
  return body;
}

bool from_our_page(WebKitURISchemeRequest* request, WebKitWebView* view) {
  const char* page = webkit_web_view_get_uri(view);
  if (page == nullptr || !app_path(page)) return false;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  return origin == nullptr || std::string_view(origin) == kAppOrigin;
}

}  // namespace

void BridgeScheme::install(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(
      context, kIpcScheme,
      [](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<BridgeScheme*>(self)->handle(request);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kIpcScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kIpcScheme);
}

void BridgeScheme::handle(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method == nullptr || std::string_view(method) != "POST") {
    answer(request, 405, "bridge calls are POST requests");
    return;
  }
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto label = view ? windows_.label_of(view) : std::nullopt;
  if (!label || *label != kBridgeWindow || !from_our_page(request, view)) {
    answer(request, 403, "bridge calls are only allowed from our own page in window main");
    return;
  }
  auto name = ipc_command(webkit_uri_scheme_request_get_uri(request));
  if (!name) {
    answer(request, 404, "malformed bridge call");
    return;
  }
  auto body = read_body(request);
  if (!body) {
    answer(request, 413, "the arguments of " + *name + " are too large");
    return;
  }
  std::optional<json> parsed =
      body->empty() ? std::optional<json>(json::object()) : tw::json_limits::parse(*body);
  json args = parsed ? std::move(*parsed) : json();
  if (!args.is_object()) {
    answer(request, 400, "the arguments of " + *name + " are not a JSON object");
    return;
  }
  if (name->find('.') != std::string::npos) {
    builtin(request, *label, *name, args);
    return;
  }
  auto reply = std::make_shared<BridgeReply>(request, main_, *name);
  CommandCall call{*name, std::move(args), *label, reply};
  bool known = hooks_.on_command && hooks_.on_command(call);
  if (!known) reply->reject_with(404, unknown_command_error(*name));
}

void BridgeScheme::builtin(WebKitURISchemeRequest* request, const std::string& label,
                           const std::string& name, const json& args) {
  if (!config_.allow_builtin || !config_.allow_builtin(label, name)) {
    answer(request, 403,
           "permission denied: \"" + name + "\" is not granted to window \"" + label + "\"");
    return;
  }
  bool listen = name == "event.listen";
  if (listen || name == "event.unlisten") {
    auto event = args.find("event");
    auto id = args.find("id");
    if (event == args.end() || !event->is_string() || id == args.end() ||
        !id->is_number_integer()) {
      answer(request, 400, name + " needs an event name and a listener id");
      return;
    }
    if (listen) windows_.listen(label, id->get<std::int64_t>(), event->get<std::string>());
    else windows_.unlisten(label, id->get<std::int64_t>());
    answer(request, 200, nullptr);
    return;
  }
  answer(request, 404, name + " is not available in this shell");
}

}  // namespace tw::shell::gtk
