#include "agent/agent_client.h"

namespace tw {

// Stand-in until the agent client lands: the agent is never reachable.
Result<nlohmann::json> agent_request(const std::string&, const std::string&,
                                     const std::optional<nlohmann::json>&) {
  return fail("daemon-down");
}

std::optional<std::string> agent_device_id() { return std::nullopt; }
std::optional<std::string> agent_api_url() { return std::nullopt; }

}  // namespace tw
