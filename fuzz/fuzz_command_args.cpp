// The page bridge's arguments: JSON text read within the limits, then decoded for each command.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/command_args.h"
#include "common/json_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto args = tw::json_limits::parse(text);
  if (!args || !args->is_object()) return 0;
  (void)tw::decode_api_args("api", *args);
  (void)tw::decode_cli_args("cli", *args);
  (void)tw::decode_open_url_args("open_url", *args);
  (void)tw::decode_pick_folder_args("pick_folder", *args);
  (void)tw::decode_autostart_set_args("autostart_set", *args);
  (void)tw::decode_app_mode_set_args("app_mode_set", *args);
  return 0;
}
