#pragma once
// The hook program's one way to the agent: its own reader of control.json and one POST to
// 127.0.0.1. Both report failure only as std::nullopt; callers take that as "no agent".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tw::hook {

// The agent's small files (control.json, mcp.json) are read only up to this size.
inline constexpr std::size_t kSmallFileLimit = 1024 * 1024;

struct ControlEntry {
  std::string token;
  unsigned short port = 0;
};

// control.json's content as this program reads it: an object with `port` 1-65535, a non-empty
// string `token`, and, when `pid` is a number, a live process of that id.
std::optional<ControlEntry> parse_control(std::string_view text);

// POSTs `body` unchanged to http://127.0.0.1:{port}{path} with the bearer token. The reply body
// for a 2xx status whose whole body arrived within the time-out, is valid UTF-8 and at most
// 10 MiB; std::nullopt for anything else, a token that cannot be a header value included.
std::optional<std::string> post_to_agent(unsigned short port, const std::string& path,
                                         const std::string& token, std::string body,
                                         unsigned timeout_seconds);

// control.json read whole (valid UTF-8) and passed through parse_control.
std::optional<ControlEntry> read_control(const std::string& control_path);

}  // namespace tw::hook
