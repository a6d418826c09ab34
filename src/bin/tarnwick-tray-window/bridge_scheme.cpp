#include "bridge_scheme.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app_urls.h"
#include "scheme_response.h"
#include "window_link/window_protocol.h"

namespace tw::window_program {

namespace {

namespace wp = window_link::protocol;
using nlohmann::json;

void answer_json(WebKitURISchemeRequest* request, unsigned status, const json& value) {
  BridgeScheme::answer(request, status, value.dump(-1, ' ', false, json::error_handler_t::replace));
}

// A body that declares a length over the limit is refused before a byte of it is read.
bool declared_too_large(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* length = headers ? soup_message_headers_get_one(headers, "Content-Length") : nullptr;
  if (length == nullptr) return false;
  char* end = nullptr;
  unsigned long long declared = std::strtoull(length, &end, 10);
  return end != length && declared > wp::kMaxBridgeBody;
}

// The body as text; none as soon as it is larger than the limit.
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
    if (body.size() + got > wp::kMaxBridgeBody) {
      ok = false;
      break;
    }
    body.append(buffer, got);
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

void BridgeScheme::answer(WebKitURISchemeRequest* request, unsigned status,
                          const std::string& body) {
  finish_request(request, status, body, "application/json",
                 {{"Access-Control-Allow-Origin", kAppOrigin}});
}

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
    answer_json(request, 405, "bridge calls are POST requests");
    return;
  }
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto label = view ? windows_.label_of(view) : std::nullopt;
  if (!label || *label != wp::kBridgeWindow || !from_our_page(request, view)) {
    answer_json(request, 403, "bridge calls are only allowed from our own page in window main");
    return;
  }
  auto name = ipc_command(webkit_uri_scheme_request_get_uri(request));
  if (!name || name->size() > wp::kMaxCommandName) {
    answer_json(request, 404, "malformed bridge call");
    return;
  }
  std::optional<std::string> body;
  if (!declared_too_large(request)) body = read_body(request);
  if (!body) {
    answer_json(request, 413, "the arguments of " + *name + " are too large");
    return;
  }
  forward_(request, *label, *name, std::move(*body));
}

}  // namespace tw::window_program
