// One MCP line, handled as the bridge's worker does, with no agent: every request gets its local
// answer on standard output, which goes to the null device here.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "common/utf8.h"
#include "mcp_bridge.h"

namespace {
std::filesystem::path folder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/tarnwick-fuzz-mcp-XXXXXX";
  if (::mkdtemp(pattern) != nullptr) folder = pattern;
  int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) ::dup2(null, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  // The reader passes on only valid UTF-8 lines without their line feed.
  if (!tw::utf8::is_valid(line) || line.find('\n') != std::string::npos) return 0;
  static std::mutex output_lock;
  tw::hook::handle_mcp_line(folder, line, output_lock);
  return 0;
}
