#pragma once
// Absolute URLs parsed and serialised the way browsers do (the WHATWG URL rules), for origins and
// link checks. No base URL: relative references fail. Hosts outside ASCII are refused, since we
// carry no IDNA mapping tables; "xn--" labels must be well-formed Punycode.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tw::web {

struct Url {
  std::string scheme;  // lower case, without ':'
  std::string username;  // percent-encoded
  std::string password;  // percent-encoded
  std::optional<std::string> host;  // serialised: domain, dotted IPv4, "[v6]", or opaque; may be ""
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  bool opaque_path = false;  // "mailto:x"-style: path[0] holds the whole path
  std::vector<std::string> path;  // percent-encoded segments
  std::optional<std::string> query;  // without '?'
  std::optional<std::string> fragment;  // without '#'

  bool special() const;
  // The whole URL, as `URL.href` gives it.
  std::string href() const;
  // "scheme://host[:port]" for http, https, ws, wss and ftp (and blob: of those); "null" otherwise.
  std::string origin() const;
  // The host, or "" when there is none (IPv6 keeps its brackets).
  std::string hostname() const { return host.value_or(""); }
  // The path as `URL.pathname` gives it.
  std::string pathname() const;
};

// Fails with "invalid URL" (and a short reason) when `input` is not an absolute URL.
Result<Url> parse_url(std::string_view input);

// True for http, https, ws, wss, ftp and file.
bool is_special_scheme(std::string_view scheme);

}  // namespace tw::web
