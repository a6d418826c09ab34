// common/utf8: lossy decoding by maximal subparts, and trimming Unicode white space.
#include <string>

#include <gtest/gtest.h>

#include "common/utf8.h"

namespace tw {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8Lossy, ReplacesEachMaximalSubpart) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"ascii", "plain text\n", "plain text\n"},
      {"valid multi-byte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80" "b", "a" + R + "b"},
      {"two continuations", "\x80\xBF", R + R},
      {"invalid bytes", "\xC0\xC1\xF5\xFF", R + R + R + R},
      {"overlong two-byte", "\xC0\xAF", R + R},
      {"overlong three-byte", "\xE0\x80\xAF", R + R + R},
      {"surrogate", "\xED\xA0\x80", R + R + R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"truncated three-byte is one", "\xE2\x82", R},
      {"truncated four-byte is one", "\xF0\x9F\x98", R},
      {"truncated then ascii", "\xE2\x82" "x", R + "x"},
      {"truncated then lead", "\xE2\xC3\xA9", R + "\xC3\xA9"},
      // The Unicode standard's own example of maximal subparts.
      {"mixed", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + R + R + R + "b" + R + "c" + R + R + "d"},
      {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::lossy(c.in), c.out) << c.name;
    EXPECT_TRUE(utf8::is_valid(utf8::lossy(c.in))) << c.name;
    EXPECT_EQ(utf8::is_valid(c.in), c.in == c.out) << c.name;
  }
}

TEST(Utf8Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  error: x \n", "error: x"},
      {"a  b", "a  b"},
      {"\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8", "x"},  // U+00A0, U+3000, U+2028
      {"\xC2\x85x\xC2\x85", "x"},                  // U+0085
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},          // U+200B is not white space
      {" \xFF ", "\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::trim(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tw
