#include "common/json_compact.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_limits.h"
#include "common/utf8.h"

namespace tw::json_compact {
namespace {

// Strings: without escapes; with only escapes the writer writes the same way; with others
// (\/ and \u), which it writes differently.
enum class Kind : std::uint8_t { Verbatim, Rewritten, String, EscapedString, RewrittenString, Array, Object };

// One value of the text. Strings span their contents without the quotes; a number the reader
// would write differently spans its rewritten form in `Parser::numbers`.
struct Node {
  Kind kind;
  std::uint32_t end;  // the index after this node's subtree: a container's children follow it
  std::size_t begin;
  std::size_t length;
};

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

constexpr std::uint64_t has_byte(std::uint64_t word, unsigned char byte) {
  std::uint64_t x = word ^ (kOnes * byte);
  return (x - kOnes) & ~x & kHighs;
}

// The high bit set in each of the eight bytes that ends a plain run of a string (a quote, a
// backslash, a control character, the start of a multi-byte sequence). Borrows may flag bytes
// after the first such byte too, never before it.
constexpr std::uint64_t special_bytes(std::uint64_t word) {
  return ((word - kOnes * 0x20) & ~word & kHighs) | (word & kHighs) | has_byte(word, '"') |
         has_byte(word, '\\');
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One escape sequence at `pos` (on its backslash): the code point it stands for and its length,
// or a length of 0 when it is not valid JSON (lone surrogates included, as the reader refuses them).
struct Escape {
  char32_t code_point = 0;
  std::size_t length = 0;
};

std::optional<char32_t> hex4(std::string_view text, std::size_t pos) {
  if (pos + 4 > text.size()) return std::nullopt;
  char32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    int digit = hex_value(text[pos + i]);
    if (digit < 0) return std::nullopt;
    value = (value << 4) | static_cast<char32_t>(digit);
  }
  return value;
}

Escape read_escape(std::string_view text, std::size_t pos) {
  if (pos + 1 >= text.size()) return {};
  switch (text[pos + 1]) {
    case '"': return {'"', 2};
    case '\\': return {'\\', 2};
    case '/': return {'/', 2};
    case 'b': return {'\b', 2};
    case 'f': return {'\f', 2};
    case 'n': return {'\n', 2};
    case 'r': return {'\r', 2};
    case 't': return {'\t', 2};
    case 'u': break;
    default: return {};
  }
  std::optional<char32_t> unit = hex4(text, pos + 2);
  if (!unit) return {};
  if (*unit >= 0xDC00 && *unit <= 0xDFFF) return {};
  if (*unit < 0xD800 || *unit > 0xDBFF) return {*unit, 6};
  if (pos + 8 > text.size() || text[pos + 6] != '\\' || text[pos + 7] != 'u') return {};
  std::optional<char32_t> low = hex4(text, pos + 8);
  if (!low || *low < 0xDC00 || *low > 0xDFFF) return {};
  return {0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00), 12};
}

void append_utf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A code point as the writer puts it in a string: the short escapes, other control characters
// as \u00xx, everything else as UTF-8.
void append_written(char32_t cp, std::string& out) {
  switch (cp) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (cp < 0x20) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u00";
    out += kHex[cp >> 4];
    out += kHex[cp & 0xF];
    return;
  }
  append_utf8(cp, out);
}

// An escape the writer writes the same way.
bool is_kept_escape(char c) {
  return c == '"' || c == '\\' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't';
}

// The contents of a valid string with escapes, decoded (`written` false) or as the writer puts
// them. The runs between escapes hold nothing that needs escaping, so they are copied whole.
void append_contents(std::string_view contents, bool written, std::string& out) {
  std::size_t run = 0;
  std::size_t pos = 0;
  while ((pos = contents.find('\\', pos)) != std::string_view::npos) {
    if (written && is_kept_escape(contents[pos + 1])) {
      pos += 2;
      continue;
    }
    out.append(contents.substr(run, pos - run));
    Escape escape = read_escape(contents, pos);
    if (written) {
      append_written(escape.code_point, out);
    } else {
      append_utf8(escape.code_point, out);
    }
    pos += escape.length;
    run = pos;
  }
  out.append(contents.substr(run));
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  bool document() {
    if (!value(0)) return false;
    skip_white_space();
    return pos_ == text_.size();
  }

  std::vector<Node> nodes;
  std::string numbers;

 private:
  void skip_white_space() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
      ++pos_;
    }
  }

  bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  std::uint32_t open(Kind kind) {
    nodes.push_back(Node{kind, 0, pos_, 0});
    return static_cast<std::uint32_t>(nodes.size() - 1);
  }
  void close(std::uint32_t index) { nodes[index].end = static_cast<std::uint32_t>(nodes.size()); }

  bool value(std::size_t depth) {
    skip_white_space();
    if (pos_ >= text_.size()) return false;
    switch (text_[pos_]) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': return string();
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  bool object(std::size_t depth) {
    if (depth > json_limits::kMaxDepth) return false;
    std::uint32_t self = open(Kind::Object);
    ++pos_;
    skip_white_space();
    if (at('}')) {
      ++pos_;
      close(self);
      return true;
    }
    for (;;) {
      skip_white_space();
      if (!at('"') || !string()) return false;
      skip_white_space();
      if (!at(':')) return false;
      ++pos_;
      if (!value(depth)) return false;
      skip_white_space();
      if (at(',')) {
        ++pos_;
      } else if (at('}')) {
        ++pos_;
        close(self);
        return true;
      } else {
        return false;
      }
    }
  }

  bool array(std::size_t depth) {
    if (depth > json_limits::kMaxDepth) return false;
    std::uint32_t self = open(Kind::Array);
    ++pos_;
    skip_white_space();
    if (at(']')) {
      ++pos_;
      close(self);
      return true;
    }
    for (;;) {
      if (!value(depth)) return false;
      skip_white_space();
      if (at(',')) {
        ++pos_;
      } else if (at(']')) {
        ++pos_;
        close(self);
        return true;
      } else {
        return false;
      }
    }
  }

  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    nodes.push_back(Node{Kind::Verbatim, static_cast<std::uint32_t>(nodes.size() + 1), pos_, word.size()});
    pos_ += word.size();
    return true;
  }

  bool string() {
    const std::size_t begin = ++pos_;
    const std::size_t size = text_.size();
    bool escaped = false;
    bool rewritten = false;
    for (;;) {
      while (pos_ + 8 <= size) {
        std::uint64_t word;
        std::memcpy(&word, text_.data() + pos_, 8);
        if (std::uint64_t special = special_bytes(word); special != 0) {
          if constexpr (std::endian::native == std::endian::little) {
            pos_ += static_cast<std::size_t>(std::countr_zero(special)) / 8;
          }
          break;
        }
        pos_ += 8;
      }
      if (pos_ >= size) return false;
      auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') break;
      if (c == '\\') {
        escaped = true;
        if (pos_ + 1 < size && is_kept_escape(text_[pos_ + 1])) {
          pos_ += 2;
          continue;
        }
        Escape escape = read_escape(text_, pos_);
        if (escape.length == 0) return false;
        rewritten = true;
        pos_ += escape.length;
      } else if (c < 0x20) {
        return false;
      } else if (c < 0x80) {
        ++pos_;
      } else {
        utf8::Step step = utf8::next(text_, pos_);
        if (!step.valid) return false;
        pos_ += step.length;
      }
    }
    Kind kind = rewritten ? Kind::RewrittenString : escaped ? Kind::EscapedString : Kind::String;
    nodes.push_back(Node{kind,
                         static_cast<std::uint32_t>(nodes.size() + 1), begin, pos_ - begin});
    ++pos_;
    return true;
  }

  std::size_t digits() {
    std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ - start;
  }

  bool number() {
    const std::size_t begin = pos_;
    if (at('-')) ++pos_;
    if (at('0')) {
      ++pos_;
    } else if (digits() == 0) {
      return false;
    }
    bool integral = true;
    if (at('.')) {
      ++pos_;
      if (digits() == 0) return false;
      integral = false;
    }
    if (at('e') || at('E')) {
      ++pos_;
      if (at('+') || at('-')) ++pos_;
      if (digits() == 0) return false;
      integral = false;
    }
    std::string_view token = text_.substr(begin, pos_ - begin);
    const auto next = static_cast<std::uint32_t>(nodes.size() + 1);
    if (integral && token != "-0" && fits_integer(token)) {
      nodes.push_back(Node{Kind::Verbatim, next, begin, token.size()});
      return true;
    }
    // Minus zero, fractions, exponents and integers out of range: the reader holds a double
    // (minus zero an integer 0), written back by the writer's own algorithm.
    std::size_t start = numbers.size();
    if (token == "-0") {
      numbers += '0';
    } else if (!append_double(token)) {
      return false;
    }
    nodes.push_back(Node{Kind::Rewritten, next, start, numbers.size() - start});
    return true;
  }

  static bool fits_integer(std::string_view token) {
    const char* last = token.data() + token.size();
    if (token.front() == '-') {
      std::int64_t value;
      return std::from_chars(token.data(), last, value).ec == std::errc{};
    }
    std::uint64_t value;
    return std::from_chars(token.data(), last, value).ec == std::errc{};
  }

  // The reader converts with strtod in the current locale, so it spells the point that locale's
  // way first; a result beyond the range of a double is refused.
  bool append_double(std::string_view token) {
    std::string spelled(token);
    const std::lconv* locale = std::localeconv();
    char point = locale == nullptr || locale->decimal_point == nullptr ? '.' : *locale->decimal_point;
    if (point != '.') std::replace(spelled.begin(), spelled.end(), '.', point);
    double value = std::strtod(spelled.c_str(), nullptr);
    if (!std::isfinite(value)) return false;
    char buffer[64];
    char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
    numbers.append(buffer, end);
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

class Writer {
 public:
  Writer(std::string_view text, const Parser& parsed, std::string& out)
      : text_(text), nodes_(parsed.nodes), numbers_(parsed.numbers), out_(out) {}

  void write(std::uint32_t index) {
    const Node& node = nodes_[index];
    switch (node.kind) {
      case Kind::Verbatim: out_.append(text_.substr(node.begin, node.length)); return;
      case Kind::Rewritten: out_.append(numbers_.substr(node.begin, node.length)); return;
      case Kind::String:
      case Kind::EscapedString:
        out_ += '"';
        out_.append(text_.substr(node.begin, node.length));
        out_ += '"';
        return;
      case Kind::RewrittenString:
        out_ += '"';
        append_contents(text_.substr(node.begin, node.length), true, out_);
        out_ += '"';
        return;
      case Kind::Array: {
        out_ += '[';
        for (std::uint32_t child = index + 1; child < node.end; child = nodes_[child].end) {
          if (child != index + 1) out_ += ',';
          write(child);
        }
        out_ += ']';
        return;
      }
      case Kind::Object: write_object(index); return;
    }
  }

 private:
  struct Member {
    std::string_view key;  // decoded
    std::uint32_t key_node;
    std::uint32_t value_node;
  };

  void write_object(std::uint32_t index) {
    const Node& node = nodes_[index];
    std::vector<Member> members;
    std::size_t escaped_keys = 0;
    for (std::uint32_t key = index + 1; key < node.end; key = nodes_[key + 1].end) {
      members.push_back(Member{{}, key, key + 1});
      if (nodes_[key].kind != Kind::String) ++escaped_keys;
    }
    // Reserved whole, so the views into the decoded keys stay valid.
    std::vector<std::string> decoded;
    decoded.reserve(escaped_keys);
    for (Member& member : members) {
      const Node& key = nodes_[member.key_node];
      std::string_view raw = text_.substr(key.begin, key.length);
      if (key.kind != Kind::String) {
        append_contents(raw, false, decoded.emplace_back());
        member.key = decoded.back();
      } else {
        member.key = raw;
      }
    }
    // Ordered like the reader's std::map<std::string>, where a repeated key keeps its last value.
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.key < b.key; });
    out_ += '{';
    bool first = true;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
      if (!first) out_ += ',';
      first = false;
      write(members[i].key_node);
      out_ += ':';
      write(members[i].value_node);
    }
    out_ += '}';
  }

  std::string_view text_;
  const std::vector<Node>& nodes_;
  const std::string& numbers_;
  std::string& out_;
};

}  // namespace

bool append(std::string_view text, std::string& out) {
  if (text.starts_with("\xEF\xBB\xBF")) return false;
  if (json_limits::refusal(text)) return false;
  if (text.size() > UINT32_MAX) return false;
  Parser parser(text);
  if (!parser.document()) return false;
  Writer(text, parser, out).write(0);
  return true;
}

}  // namespace tw::json_compact
