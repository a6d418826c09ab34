// The bounded JSON reader: what the reader would misread or could not hold is not JSON.
#include "common/json_limits.h"

#include <gtest/gtest.h>

#include <string>

namespace tw::json_limits {
namespace {

std::string nested(std::size_t depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// "[item,item,…,item]", `count` items. Built by appending: GCC 12 at -O3 takes a literal put
// before a long temporary string for an overlapping copy (-Wrestrict).
std::string array_of(const std::string& item, std::size_t count) {
  std::string out;
  out.reserve(count * (item.size() + 1) + 1);
  out += '[';
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += item;
  }
  out += ']';
  return out;
}

TEST(JsonLimits, RefusesWhatTheReaderWouldMisreadOrCouldNotHold) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string text;
    bool parses;
  };
  const Case cases[] = {
      {"plain object", R"( {"a":[1,"]]]"]} )", true},
      {"depth at the bound", nested(kMaxDepth), true},
      {"depth one over", nested(kMaxDepth + 1), false},
      {"deep only inside a string", "\"" + std::string(100000, '[') + "\"", true},
      {"escaped quote keeps the string open", R"(["\"[[[[", 1])", true},
      {"escaped backslash closes it", "[\"\\\\\"," + nested(kMaxDepth) + "]", false},
      {"NUL after the value", "{\"a\":1}\0junk["s, false},
      {"NUL after the value alone", "{\"a\":1}\0"s, false},
      {"NUL inside a string", "[\"a\0b\"]"s, false},
      {"a few million values in strings", "[\"" + std::string(4 << 20, 'x') + "\"]", true},
      {"empty objects beyond the budget", array_of("{}", 2'200'001), false},
      {"empty objects within it", array_of("{}", 100'001), true},
      {"byte order mark", "\xEF\xBB\xBF{}", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.text).has_value(), c.parses) << c.name;
    if (c.parses) {
      EXPECT_FALSE(refusal(c.text)) << c.name;
    }
  }
}

}  // namespace
}  // namespace tw::json_limits
