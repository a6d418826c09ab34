// The tray's readers of agent.json.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "agent/agent_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)tw::device_id_in(text);
  (void)tw::api_url_in(text);
  return 0;
}
