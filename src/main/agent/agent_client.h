#pragma once
// The tray's one way to the agent's HTTP interface, and the readers of the agent's own files.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace tw {

// GET or POST `path` to the agent. The path must begin with "/api/" and hold no "." or ".."
// segment (%2e forms included), backslash, space or control character. The agent's JSON reply
// (null for an empty reply) or a display text ("daemon-down", a time-out sentence, "bad path …",
// …). Redirects are answers, not followed; a reply body over 10 MiB counts as empty. Blocks up
// to 5 seconds; never call on the main thread.
Result<nlohmann::json> agent_request(const std::string& method, const std::string& path,
                                     const std::optional<nlohmann::json>& body);

// Readers of agent.json, read again on every call (agent/agent_identity.cpp).
// `deviceId` of agent.json when it is a non-empty string.
std::optional<std::string> agent_device_id();
// `apiUrl` of agent.json when it parses as an absolute URL, serialised.
std::optional<std::string> agent_api_url();

}  // namespace tw
