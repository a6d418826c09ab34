#include "links/link_commands.h"

#include <algorithm>
#include <string_view>

#include "agent/agent_client.h"
#include "common/web_url.h"
#include "installer/runtime_installer.h"
#include "links/cli_urls.h"
#include "links/key_pages.h"

namespace tw {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The URL parser strips these silently while the opener would get the raw text, so a link that
// holds one is never judged by its parsed form.
bool holds_control_or_space(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
  });
}

bool is_key_page(std::string_view url) {
  return std::find(kKeyPageUrls.begin(), kKeyPageUrls.end(), url) != kKeyPageUrls.end();
}

bool same_origin_as_service(const web::Url& link) {
  auto api_url = agent_api_url();
  if (!api_url) return false;
  auto service = web::parse_url(*api_url);
  if (!service) return false;
  std::string origin = service->origin();
  return origin != "null" && origin == link.origin();
}

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// "<digits>-<device id>.<at least two labels>": a port preview served for this computer.
bool is_preview_host(const web::Url& link) {
  if (link.scheme != "https" || !link.host || link.host->empty()) return false;
  auto device_id = agent_device_id();
  if (!device_id) return false;
  std::string_view host = *link.host;
  std::size_t dash = host.find('-');
  if (dash == std::string_view::npos || dash == 0) return false;
  if (!std::all_of(host.begin(), host.begin() + static_cast<std::ptrdiff_t>(dash), is_ascii_digit))
    return false;
  std::string_view rest = host.substr(dash + 1);
  std::string id = ascii_lower(*device_id);
  if (!rest.starts_with(id)) return false;
  rest.remove_prefix(id.size());
  if (!rest.starts_with('.')) return false;
  rest.remove_prefix(1);
  return rest.find('.') != std::string_view::npos;
}

Result<nlohmann::json> hand_to_opener(App& app, const std::string& url,
                                      const std::string& activation_token) {
  Status opened = app.shell().open_url(url, activation_token);
  if (!opened) return fail(opened.error());
  return nlohmann::json(nullptr);
}

bool link_allowed(const std::string& url) {
  if (cli_link_printed(url) || is_key_page(url)) return true;
  if (holds_control_or_space(url)) return false;
  auto link = web::parse_url(url);
  if (!link || (link->scheme != "http" && link->scheme != "https")) return false;
  return same_origin_as_service(*link) || is_preview_host(*link);
}

}  // namespace

Result<nlohmann::json> open_url_command(App& app, const std::string& url,
                                        const std::string& activation_token) {
  if (!link_allowed(url)) return fail(kLinkRefused);
  return hand_to_opener(app, url, activation_token);
}

Result<nlohmann::json> open_web_editor_command(App& app, const std::string& activation_token) {
  std::string origin(kServiceOrigin);
  if (auto api_url = agent_api_url()) {
    auto service = web::parse_url(*api_url);
    // An opaque origin serialises as "null"; only a web origin makes a link to open.
    if (service && (service->scheme == "http" || service->scheme == "https"))
      origin = service->origin();
  }
  return hand_to_opener(app, origin + "/dashboard", activation_token);
}

}  // namespace tw
