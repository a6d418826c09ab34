// Both readers of control.json: the tray's strict one and the hook's own.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "agent/control_file.h"
#include "agent_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)tw::read_control(text);
  (void)tw::hook::parse_control(text);
  return 0;
}
