#include "app_urls.h"

namespace tw::window_program {

namespace {

// The part after "<scheme>://localhost" up to the query or fragment; none for another origin.
std::optional<std::string_view> path_of(std::string_view uri, std::string_view scheme) {
  std::string prefix = std::string(scheme) + "://localhost";
  if (uri.substr(0, prefix.size()) != prefix) return std::nullopt;
  uri.remove_prefix(prefix.size());
  if (uri.empty()) return std::string_view("/");
  if (uri[0] != '/' && uri[0] != '?' && uri[0] != '#') return std::nullopt;  // another host/port
  std::string_view path = uri.substr(0, uri.find_first_of("?#"));
  return path.empty() ? std::string_view("/") : path;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> app_path(std::string_view uri) {
  auto path = path_of(uri, kAppScheme);
  if (!path) return std::nullopt;
  return std::string(*path);
}

std::optional<std::string> ipc_command(std::string_view uri) {
  auto path = path_of(uri, kIpcScheme);
  if (!path) return std::nullopt;
  std::string_view encoded = path->substr(1);
  std::string name;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c == '%') {
      if (i + 2 >= encoded.size()) return std::nullopt;
      int high = hex_value(encoded[i + 1]);
      int low = hex_value(encoded[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (c == '/' || c == '\0') return std::nullopt;
    name += c;
  }
  if (name.empty()) return std::nullopt;
  return name;
}

std::string app_url(std::string_view relative) {
  while (!relative.empty() && relative[0] == '/') relative.remove_prefix(1);
  return std::string(kAppOrigin) + "/" + std::string(relative);
}

}  // namespace tw::window_program
