#include "common/utf8.h"

#include <cstdint>
#include <cstring>

namespace tw::utf8 {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

Step next(std::string_view bytes, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t needed = 0;
  unsigned lower = 0x80, upper = 0xBF;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0, 1, false};
  }
  std::size_t length = 1;
  for (; length <= needed; ++length) {
    if (pos + length >= bytes.size()) return {0, length, false};
    unsigned continuation = byte(pos + length);
    if (continuation < lower || continuation > upper) return {0, length, false};
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (continuation & 0x3F);
  }
  return {cp, length, true};
}

std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    Step step = next(bytes, pos);
    if (step.valid) {
      out.append(bytes.substr(pos, step.length));
    } else {
      out.append(kReplacement);
    }
    pos += step.length;
  }
  return out;
}

bool is_valid(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    // Runs of ASCII, most of any text, eight bytes at a time.
    std::uint64_t word;
    while (pos + 8 <= bytes.size() &&
           (std::memcpy(&word, bytes.data() + pos, 8), (word & 0x8080808080808080ull) == 0)) {
      pos += 8;
    }
    if (pos >= bytes.size()) break;
    Step step = next(bytes, pos);
    if (!step.valid) return false;
    pos += step.length;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    Step step = next(text, begin);
    if (!step.valid || !is_white_space(step.code_point)) break;
    begin += step.length;
  }
  // Scan forward and remember where the last non-white-space code point ended.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    Step step = next(text, pos);
    pos += step.length;
    if (!step.valid || !is_white_space(step.code_point)) end = pos;
  }
  return text.substr(begin, end - begin);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    Step step = next(text, pos);
    pos += step.length;
    if (!step.valid || !is_white_space(step.code_point)) end = pos;
  }
  return text.substr(0, end);
}

}  // namespace tw::utf8
