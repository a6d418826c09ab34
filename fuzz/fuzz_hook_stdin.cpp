// The hook's standard input: parsed within the limits, then written out again as the request is.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bounded_json.h"
#include "common/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string text = tw::utf8::lossy(bytes);
  auto value = tw::hook::parse_json(text);
  if (value && value->is_object()) {
    nlohmann::json request = {{"event", "Stop"}, {"payload", std::move(*value)}};
    std::string body = tw::hook::write_json(request, text.size());
    if (!tw::hook::parse_json(body)) __builtin_trap();  // what is written must read back
  }
  return 0;
}
