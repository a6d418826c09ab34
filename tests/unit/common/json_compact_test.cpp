// The rewriter against the reader and writer it stands in for: every text either refused by
// both or written byte for byte alike.
#include "common/json_compact.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "common/json_limits.h"

namespace tw::json_compact {
namespace {

using namespace std::string_literals;

std::optional<std::string> reference(std::string_view text) {
  std::optional<nlohmann::json> value = json_limits::parse(text);
  if (!value) return std::nullopt;
  return value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> rewritten(std::string_view text) {
  std::string out = "prefix";
  if (!append(text, out)) {
    EXPECT_EQ(out, "prefix") << "a refusal left output behind";
    return std::nullopt;
  }
  EXPECT_TRUE(out.starts_with("prefix"));
  return out.substr(6);
}

void expect_same(std::string_view text) {
  std::optional<std::string> expected = reference(text);
  std::optional<std::string> actual = rewritten(text);
  ASSERT_EQ(actual.has_value(), expected.has_value())
      << "input: " << text << "\nreference: " << expected.value_or("refused")
      << "\nrewritten: " << actual.value_or("refused");
  if (expected) {
    ASSERT_EQ(*actual, *expected) << "input: " << text;
  }
}

TEST(JsonCompact, WritesWhatTheWriterWritesAndRefusesWhatTheReaderRefuses) {
  const std::string cases[] = {
      // Structure, white space, key order and duplicates.
      R"({})", R"([])", " \t\r\n{ \"b\" : 1 ,\n \"a\" : [ 1 , 2 ] } \n", R"({"b":1,"a":2,"b":3})",
      R"({"a":1,"a":{"x":1},"a":[2]})", R"({"é":1,"z":2,"\u00e9":3,"Z":4,"":5})",
      R"({"a\u0000b":1,"a":2,"a\u0000":3})", R"({"\u007f":1,"~":2,"\u0080":3})",
      R"({"\ud83d\ude00":1,"\uffff":2})",
      R"({"a ":1,"a\n":2,"a\u000b":3,"a\t":4,"a\"":5,"a!":6})", R"([{"b":{"d":1,"c":2},"a":[{"y":1,"x":2}]}])",
      "true", "false", "null", R"("text")", "[true,false,null]",
      // Escapes and what they become.
      R"(["\/\"\\\b\f\n\r\t"])", R"(["\u0000\u0001\u001F\u001f\u0020\u007F"])",
      R"(["\u0008\u0009\u000a\u000C\u000d\u0022\u005c\u002F"])", R"(["\u00E9\u20AC\uD83D\uDE00"])",
      "[\"raw é € 😀 \x7f\"]", R"(["a\\"])", R"(["\\\""])",
      // Numbers.
      "0", "-0", "-0.0", "0.0", "1", "-1", "1.0", "1.5", "1e2", "1E+2", "1e-2", "1.25e-5", "-1e-7",
      "123456789012345678", "9223372036854775807", "-9223372036854775808", "-9223372036854775809",
      "18446744073709551615", "18446744073709551616", "1e308", "1e-400", "4e-320",
      "0.1", "0.30000000000000004", "100000000000000000000", "1.7976931348623157e308", "5e-324",
      "[1,-0,2.50,3e0,-0e-0]", "123456789012345.678", "1234567890123456789012345678901234567890",
      // Refused.
      "", " ", "{", "}", "[1,]", "{\"a\":1,}", "{\"a\"}", "{\"a\" 1}", "{1:2}", "[1 2]", "01", "-",
      "1.", ".5", "+1", "1e", "1e+", "--1", "0x10", "NaN", "Infinity", "-Infinity", "1e400",
      "-1e400", "tru", "nul", "True", "[true false]", "\"abc", "\"a\\x\"", "\"\\u12\"",
      "\"\\u12G4\"", "\"\\uD800\"", "\"\\uDC00\"", "\"\\uD800\\u0041\"", "\"\\uD800x\"",
      "\"\\uDBFF\\uDFFF\"", "\"a\tb\"", "\"a\nb\"", "\"\x1f\"", "\"\xff\"", "\"\xc3\"",
      "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xc0\x80\"", "\xEF\xBB\xBF{}", "{}{}", "{} x",
      "[1]]", "{\"a\":1}\0"s, "[\"a\0b\"]"s, "/*c*/{}", "{}//", "\x0c{}", "\xc2\xa0{}",
      std::string(json_limits::kMaxDepth, '[') + std::string(json_limits::kMaxDepth, ']'),
      std::string(json_limits::kMaxDepth + 1, '[') + std::string(json_limits::kMaxDepth + 1, ']'),
      std::string(json_limits::kMaxDepth - 1, '[') + "{\"a\":{}}" +
          std::string(json_limits::kMaxDepth - 1, ']'),
  };
  for (const std::string& text : cases) expect_same(text);
}

TEST(JsonCompact, LongStringsWithAndWithoutEscapes) {
  std::string plain(100000, 'x');
  std::string mixed;
  for (int i = 0; i < 5000; ++i) mixed += "line \\\"q\\\" \\u00e9 é\\n\\t\\/ ";
  for (const std::string& body : {plain, mixed, plain + "\\n", "\\n" + plain, plain + "é"}) {
    expect_same("{\"k\":\"" + body + "\",\"j\":\"" + body + "\"}");
  }
  // Every offset of a special byte against the eight-byte runs of the scanner.
  for (std::size_t at = 0; at < 24; ++at) {
    for (std::string special : {"\\\"", "\x01", "\xff", "é", "\"", "\\u0001"}) {
      std::string text = "[\"" + std::string(at, 'a') + special + std::string(20, 'b') + "\"]";
      expect_same(text);
    }
  }
}

// Random documents built from the pieces that differ between spellings, then damaged a little.
class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  std::string document() {
    std::string text = value(0);
    if (pick(4) == 0) damage(text);
    return text;
  }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  std::string space() {
    static const char* spaces[] = {"", "", "", " ", "\n", "\t", "\r\n  "};
    return spaces[pick(std::size(spaces))];
  }

  std::string string() {
    static const char* pieces[] = {"a", "b", "A", "key", "é", "€", "😀", "\\\"", "\\\\", "\\/",
                                   "\\b", "\\f", "\\n", "\\r", "\\t", "\\u0000", "\\u001f",
                                   "\\u0041", "\\u00e9", "\\u00E9", "\\uD83D\\uDE00", "\\u007f",
                                   "\x7f", " ", "~", "0"};
    std::string out = "\"";
    for (std::size_t i = pick(5); i > 0; --i) out += pieces[pick(std::size(pieces))];
    return out + "\"";
  }

  std::string number() {
    static const char* numbers[] = {"0", "-0", "7", "-12", "3.0", "0.5", "-2.5e3", "1E-3",
                                    "6.02e23", "1e21", "1e15", "1e16", "123456.789", "0.0001",
                                    "0.00001", "9007199254740993", "-9223372036854775809",
                                    "18446744073709551616", "2e-308", "1.5E+300"};
    return numbers[pick(std::size(numbers))];
  }

  std::string value(int depth) {
    std::size_t kind = depth > 4 ? pick(5) : pick(7);
    switch (kind) {
      case 0: return string();
      case 1: return number();
      case 2: {
        static const char* literals[] = {"true", "false", "null"};
        return literals[pick(3)];
      }
      case 3: case 4: return string();
      case 5: {
        std::string out = "[" + space();
        for (std::size_t i = 0, n = pick(4); i < n; ++i) {
          if (i > 0) out += "," + space();
          out += value(depth + 1) + space();
        }
        return out + "]";
      }
      default: {
        // Few distinct keys, so duplicates are common.
        std::string out = "{" + space();
        for (std::size_t i = 0, n = pick(5); i < n; ++i) {
          if (i > 0) out += "," + space();
          out += (pick(2) == 0 ? string() : "\"k" + std::to_string(pick(3)) + "\"") + space() + ":" +
                 space() + value(depth + 1) + space();
        }
        return out + "}";
      }
    }
  }

  void damage(std::string& text) {
    static const char bytes[] = {'"', '\\', ',', ':', '[', ']', '{', '}', '0', '-', 'e', '.', 'u',
                                 '\x01', '\xff', '\xc3', ' '};
    if (text.empty()) return;
    std::size_t at = pick(text.size());
    switch (pick(3)) {
      case 0: text.erase(at, 1); break;
      case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), bytes[pick(sizeof bytes)]); break;
      default: text[at] = bytes[pick(sizeof bytes)]; break;
    }
  }

  std::mt19937 random_;
};

TEST(JsonCompact, RandomDocumentsMatchTheReaderAndWriter) {
  Generator generator(20240611);
  for (int i = 0; i < 20000; ++i) {
    std::string text = generator.document();
    expect_same(text);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(JsonCompact, FuzzSeedsMatchTheReaderAndWriter) {
  const std::filesystem::path corpus = std::filesystem::path(TARNWICK_SOURCE_DIR) / "fuzz" / "corpus";
  std::size_t seen = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    expect_same(text);
    ++seen;
  }
  EXPECT_GT(seen, 0u) << "no seeds under " << corpus;
}

}  // namespace
}  // namespace tw::json_compact
