// The URL parser, and that what it writes parses again to itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/web_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto url = tw::web::parse_url(text);
  if (url) {
    auto again = tw::web::parse_url(url->href());
    if (!again || again->href() != url->href()) __builtin_trap();
  }
  return 0;
}
