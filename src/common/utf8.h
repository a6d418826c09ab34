#pragma once
// UTF-8 helpers for text that comes from outside: child processes, files, the agent.

#include <cstddef>
#include <string>
#include <string_view>

namespace tw::utf8 {

// One step of decoding: the code point starting at `pos` and the bytes it takes. For an
// ill-formed sequence `valid` is false and `length` covers its maximal subpart (at least 1).
struct Step {
  char32_t code_point = 0;
  std::size_t length = 0;
  bool valid = false;
};
Step next(std::string_view bytes, std::size_t pos);

// `bytes` as valid UTF-8: every ill-formed sequence becomes U+FFFD, one per maximal subpart (the
// longest prefix of a well-formed sequence, else a single byte), as the WHATWG decoder does.
std::string lossy(std::string_view bytes);

// True when `bytes` is well-formed UTF-8.
bool is_valid(std::string_view bytes);

// True for a code point with the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// `text` without Unicode white space (White_Space property) at either end. Ill-formed bytes are
// not white space and stop the trim.
std::string_view trim(std::string_view text);
// `text` without Unicode white space at its end; leading white space is kept.
std::string_view trim_end(std::string_view text);

}  // namespace tw::utf8
