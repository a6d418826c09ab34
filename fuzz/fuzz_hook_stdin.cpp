// The hook's standard input: rewritten into the request as the hook does, which must match the
// bounded reader and the writer byte for byte, both on the text as read and on the raw bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bounded_json.h"
#include "common/json_compact.h"
#include "common/utf8.h"

namespace {

void check(std::string_view text) {
  auto value = tw::hook::parse_json(text);
  std::string rewritten;
  bool accepted = tw::json_compact::append(text, rewritten);
  if (accepted != value.has_value()) __builtin_trap();
  if (!value) return;
  if (rewritten != tw::hook::write_json(*value)) __builtin_trap();
  if (!tw::hook::parse_json(rewritten)) __builtin_trap();  // what is written must read back
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(tw::utf8::lossy(bytes));
  check(bytes);
  return 0;
}
