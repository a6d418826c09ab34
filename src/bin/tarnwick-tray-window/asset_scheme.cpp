#include "asset_scheme.h"

#include "app_urls.h"
#include "scheme_response.h"

namespace tw::window_program {

using window_link::Asset;

namespace {

// The page's policy lets it connect to the bridge here and to the same bridge's plain-HTTP
// pseudo-host that the browser tests answer. This shell answers only its own scheme, so a second
// policy, which the page must also satisfy, keeps its connections to that: a request to the
// pseudo-host would otherwise leave the web view for whatever listens on the loopback.
std::string own_bridge_only() { return std::string("connect-src ") + kIpcScheme + ":"; }

// "/.painted/121110" -> "#121110"; "" for anything else after the path.
std::string painted_ground(const std::string& path) {
  std::string rest = path.substr(std::string(kPaintedPath).size());
  bool hex = rest.size() == 7 && rest[0] == '/' &&
             rest.find_first_not_of("0123456789abcdef", 1) == std::string::npos;
  if (!hex) return {};
  // Appended rather than "#" + rest.substr(1), which GCC 12 at -O3 takes for an overlapping copy.
  std::string ground = "#";
  ground.append(rest, 1);
  return ground;
}

}  // namespace

void AssetScheme::install(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(
      context, kAppScheme,
      [](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<AssetScheme*>(self)->serve(request);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
}

void AssetScheme::serve(WebKitURISchemeRequest* request) {
  auto path = app_path(webkit_uri_scheme_request_get_uri(request));
  if (!path || !fetch_) {
    finish_request(request, 404, "not found", "text/plain; charset=utf-8");
    return;
  }
  if (*path == kPaintedPath || path->rfind(std::string(kPaintedPath) + "/", 0) == 0) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (view != nullptr && painted_) painted_(view, painted_ground(*path));
    finish_request(request, 204, "", "text/plain; charset=utf-8");
    return;
  }
  g_object_ref(request);
  fetch_(*path, [this, request](std::optional<Asset> asset) {
    if (!asset) {
      finish_request(request, 404, "not found", "text/plain; charset=utf-8");
    } else {
      Headers headers;
      if (asset->media_type.rfind("text/html", 0) == 0) {
        headers.emplace_back("Content-Security-Policy", policy_);
        headers.emplace_back("Content-Security-Policy", own_bridge_only());
      }
      finish_request(request, 200, asset->body, asset->media_type, headers);
    }
    g_object_unref(request);
  });
}

}  // namespace tw::window_program
