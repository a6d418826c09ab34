// The page bridge's arguments: JSON text read within the limits, then decoded by each command of
// the table that takes arguments.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/dispatch.h"
#include "common/json_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto args = tw::json_limits::parse(text);
  if (!args || !args->is_object()) return 0;
  for (const auto& command : tw::command_table()) {
    if (command.check_args) (void)command.check_args(std::string(command.name), *args);
  }
  return 0;
}
