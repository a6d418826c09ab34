#include "common/json_limits.h"

#include <cstring>

namespace tw::json_limits {
namespace {

// Rough heap cost of each piece in the reader's value tree: an object or array with its own
// allocation, an object member's node, an array slot, a string's own allocation.
constexpr std::size_t kContainerCost = 64;
constexpr std::size_t kMemberCost = 96;
constexpr std::size_t kSlotCost = 16;
constexpr std::size_t kStringCost = 48;

}  // namespace

std::optional<std::string> refusal(std::string_view text, std::size_t max_depth) {
  if (std::memchr(text.data(), '\0', text.size()) != nullptr) return "NUL byte in the text";
  std::size_t depth = 0;
  std::size_t containers = 0, members = 0, slots = 0, strings = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    char c = *p++;
    switch (c) {
      case '"':
        ++strings;
        // Skip to the closing quote; an escape skips the byte after it.
        while (p < end) {
          const char* hit = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
          if (hit == nullptr) {
            p = end;
            break;
          }
          std::size_t backslashes = 0;
          for (const char* q = hit; q > p && q[-1] == '\\'; --q) ++backslashes;
          p = hit + 1;
          if (backslashes % 2 == 0) break;
        }
        break;
      case '[':
      case '{':
        ++containers;
        if (++depth > max_depth) return "nested deeper than " + std::to_string(max_depth) + " levels";
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      case ':':
        ++members;
        break;
      case ',':
        ++slots;
        break;
      default:
        break;
    }
  }
  // Keys live in their member's node; only the other strings cost an allocation of their own.
  std::size_t values = strings > members ? strings - members : 0;
  std::size_t cost = containers * kContainerCost + members * kMemberCost + slots * kSlotCost +
                     values * kStringCost;
  if (cost > kMaxParsedBytes) return "too many values to hold";
  return std::nullopt;
}

std::optional<nlohmann::json> parse(std::string_view text) {
  // The reader would skip a leading byte order mark, but it is not JSON white space.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  if (refusal(text)) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace tw::json_limits
