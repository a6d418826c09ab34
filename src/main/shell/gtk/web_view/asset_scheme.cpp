#include "shell/gtk/web_view/asset_scheme.h"

#include "shell/gtk/app_urls.h"
#include "shell/gtk/web_view/scheme_response.h"

namespace tw::shell::gtk {

namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& config = *static_cast<const AppConfig*>(data);
  auto path = app_path(webkit_uri_scheme_request_get_uri(request));
  std::optional<Asset> asset;
  if (path && config.asset) asset = config.asset(*path);
  if (!asset) {
    finish_request(request, 404, "not found", "text/plain; charset=utf-8");
    return;
  }
  Headers headers;
  if (asset->media_type.rfind("text/html", 0) == 0) {
    headers.emplace_back("Content-Security-Policy", config.content_security_policy);
  }
  finish_request(request, 200, asset->body, asset->media_type, headers);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AppConfig& config) {
  webkit_web_context_register_uri_scheme(context, kAppScheme, serve,
                                         const_cast<AppConfig*>(&config), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
}

}  // namespace tw::shell::gtk
