// The command-line allow-list: the input is split at NUL bytes into an argument list.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/agent_cli.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  (void)tw::CliAllowList::accepts(args);
  return 0;
}
