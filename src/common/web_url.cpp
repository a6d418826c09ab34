#include "common/web_url.h"

#include <array>
#include <cstddef>

#include "common/utf8.h"

namespace tw::web {
namespace {

using Text = std::u32string;
constexpr char32_t kEof = 0xFFFFFFFF;

Error invalid(const std::string& why) { return fail("invalid URL: " + why); }

bool is_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char32_t lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
int hex_value(char32_t c) {
  if (is_digit(c)) return static_cast<int>(c - '0');
  return static_cast<int>(lower(c) - 'a') + 10;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string to_utf8(const Text& text) {
  std::string out;
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

// The percent-encode sets, each including the ones before it.
enum class Set { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_set(char32_t c, Set set) {
  if (c < 0x20 || c > 0x7E) return true;
  auto any = [c](std::u32string_view chars) { return chars.find(c) != std::u32string_view::npos; };
  switch (set) {
    case Set::C0: return false;
    case Set::Fragment: return any(U" \"<>`");
    case Set::Query: return any(U" \"#<>");
    case Set::SpecialQuery: return any(U" \"#<>'");
    case Set::Path: return any(U" \"#<>?`{}");
    case Set::Userinfo: return any(U" \"#<>?`{}/:;=@[\\]^|");
  }
  return false;
}

void append_encoded(std::string& out, char32_t c, Set set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!in_set(c, set)) {
    out += static_cast<char>(c);
    return;
  }
  std::string bytes;
  append_utf8(bytes, c);
  for (unsigned char b : bytes) {
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
}

std::string encoded(const Text& text, Set set) {
  std::string out;
  for (char32_t c : text) append_encoded(out, c, set);
  return out;
}

std::string percent_decode(const std::string& in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_hex(static_cast<unsigned char>(in[i + 1])) && is_hex(static_cast<unsigned char>(in[i + 2]))) {
      out += static_cast<char>(hex_value(static_cast<unsigned char>(in[i + 1])) * 16 +
                               hex_value(static_cast<unsigned char>(in[i + 2])));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool forbidden_host(char32_t c) {
  return std::u32string_view(U"\0\t\n\r #/:<>?@[\\]^|", 17).find(c) != std::u32string_view::npos;
}
bool forbidden_domain(char32_t c) { return forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F; }

// ---- IPv4

// A number of the dotted form (decimal, 0x hex or 0 octal); none when it is not one.
// Values are capped so that they stay comparable without overflow.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char ch : part) {
    auto c = static_cast<unsigned char>(ch);
    unsigned digit;
    if (radix == 16 && is_hex(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (is_digit(c) && static_cast<unsigned>(c - '0') < radix) {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool ends_in_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return invalid("IPv4 address with too many parts");
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return invalid("IPv4 address with a part that is not a number");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return invalid("IPv4 address part out of range");
  }
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return invalid("IPv4 address out of range");
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// ---- IPv6

Result<std::string> parse_ipv6(const Text& in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) { return i < in.size() ? in[i] : kEof; };
  const Error bad = invalid("malformed IPv6 address");
  if (at(p) == ':') {
    if (at(p + 1) != ':') return bad;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return bad;
    if (at(p) == ':') {
      if (compress) return bad;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return bad;
      p -= length;
      if (piece > 6) return bad;
      std::size_t seen = 0;
      while (at(p) != kEof) {
        std::optional<unsigned> part;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) {
            ++p;
          } else {
            return bad;
          }
        }
        if (!is_digit(at(p))) return bad;
        while (is_digit(at(p))) {
          unsigned digit = static_cast<unsigned>(at(p) - '0');
          if (!part) {
            part = digit;
          } else if (*part == 0) {
            return bad;
          } else {
            part = *part * 10 + digit;
          }
          if (*part > 255) return bad;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *part);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return bad;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == kEof) return bad;
    } else if (at(p) != kEof) {
      return bad;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return bad;
  }
  // Serialise: the first longest run of two or more zero pieces becomes "::".
  std::optional<std::size_t> run_start;
  std::size_t run_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > run_length) {
      run_start = i;
      run_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (run_start && *run_start == i) {
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string hex;
    unsigned v = address[i];
    do {
      hex.insert(hex.begin(), kHex[v & 15]);
      v >>= 4;
    } while (v != 0);
    out += hex;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// ---- Punycode, only to check "xn--" labels

bool valid_punycode(std::string_view label) {
  constexpr std::uint64_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;
  std::size_t delimiter = label.rfind('-');
  std::size_t basic = delimiter == std::string_view::npos ? 0 : delimiter;
  std::size_t p = delimiter == std::string_view::npos ? 0 : delimiter + 1;
  std::uint64_t n = 128, i = 0, bias = 72, count = basic;
  if (p >= label.size()) return false;  // nothing encoded
  while (p < label.size()) {
    std::uint64_t old_i = i, w = 1;
    for (std::uint64_t k = kBase;; k += kBase) {
      if (p >= label.size()) return false;
      char c = label[p++];
      std::uint64_t digit;
      if (c >= '0' && c <= '9') digit = static_cast<std::uint64_t>(c - '0') + 26;
      else if (c >= 'a' && c <= 'z') digit = static_cast<std::uint64_t>(c - 'a');
      else if (c >= 'A' && c <= 'Z') digit = static_cast<std::uint64_t>(c - 'A');
      else return false;
      i += digit * w;
      if (i > 0x10FFFF * 64) return false;
      std::uint64_t t = k <= bias ? kTmin : (k >= bias + kTmax ? kTmax : k - bias);
      if (digit < t) break;
      w *= kBase - t;
    }
    ++count;
    std::uint64_t delta = old_i == 0 ? (i - old_i) / kDamp : (i - old_i) / 2;
    delta += delta / count;
    std::uint64_t k = 0;
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
      delta /= kBase - kTmin;
      k += kBase;
    }
    bias = k + (kBase - kTmin + 1) * delta / (delta + kSkew);
    n += i / count;
    i %= count;
    // Controls are never valid in a domain label.
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF) || n < 0xA0) return false;
    ++i;
  }
  return true;
}

// ---- Hosts

Result<std::string> parse_host(const Text& input, bool special) {
  if (!input.empty() && input[0] == '[') {
    if (input.back() != ']') return invalid("unclosed IPv6 address");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (!special) {
    for (char32_t c : input) {
      if (forbidden_host(c)) return invalid("forbidden character in host");
    }
    return encoded(input, Set::C0);
  }
  std::string domain = percent_decode(to_utf8(input));
  std::string ascii;
  for (unsigned char c : domain) {
    if (c >= 0x80) return invalid("host outside ASCII");
    ascii += static_cast<char>(lower(c));
  }
  if (ascii.empty()) return invalid("empty host");
  for (unsigned char c : ascii) {
    if (forbidden_domain(c)) return invalid("forbidden character in host");
  }
  for (auto label : split_dots(ascii)) {
    if (label.size() >= 4 && label.substr(0, 4) == "xn--" && !valid_punycode(label.substr(4))) {
      return invalid("malformed Punycode label");
    }
  }
  if (ends_in_number(ascii)) return parse_ipv4(ascii);
  return ascii;
}

// ---- Paths

bool ieq(const std::string& a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i])) return false;
  }
  return true;
}
bool single_dot(const std::string& s) { return s == "." || ieq(s, "%2e"); }
bool double_dot(const std::string& s) {
  return s == ".." || ieq(s, ".%2e") || ieq(s, "%2e.") || ieq(s, "%2e%2e");
}
bool drive_letter(const std::string& s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool normalized_drive_letter(const std::string& s) { return drive_letter(s) && s[1] == ':'; }

void shorten(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && normalized_drive_letter(url.path[0])) return;
  if (!url.path.empty()) url.path.pop_back();
}

Text decode(std::string_view input) {
  Text out;
  for (std::size_t pos = 0; pos < input.size();) {
    auto step = utf8::next(input, pos);
    out += step.valid ? step.code_point : U'\uFFFD';
    pos += step.length;
  }
  // Leading and trailing C0 controls and spaces go; tabs and line breaks go everywhere.
  std::size_t begin = 0, end = out.size();
  while (begin < end && out[begin] <= 0x20) ++begin;
  while (end > begin && out[end - 1] <= 0x20) --end;
  Text trimmed;
  for (std::size_t i = begin; i < end; ++i) {
    if (out[i] != '\t' && out[i] != '\n' && out[i] != '\r') trimmed += out[i];
  }
  return trimmed;
}

enum class State {
  SchemeStart, Scheme, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, PathOrAuthority,
  Authority, Host, Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
};

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

bool Url::special() const { return is_special_scheme(scheme); }

std::string Url::pathname() const {
  if (opaque_path) return path.empty() ? "" : path[0];
  std::string out;
  for (const auto& segment : path) out += "/" + segment;
  return out;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) {
      out += ':';
      out += std::to_string(*port);
    }
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    out += "/.";
  }
  out += pathname();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    auto inner = parse_url(pathname());
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp") {
    std::string out = scheme + "://" + hostname();
    if (port) {
      out += ':';
      out += std::to_string(*port);
    }
    return out;
  }
  return "null";
}

Result<Url> parse_url(std::string_view raw) {
  const Text in = decode(raw);
  Url url;
  State state = State::SchemeStart;
  Text buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  std::string path_buffer;  // the current path segment, already percent-encoded

  for (std::size_t p = 0;; ++p) {
    const char32_t c = p < in.size() ? in[p] : kEof;
    auto remaining_starts = [&](char32_t x) { return p + 1 < in.size() && in[p + 1] == x; };
    const bool special = url.special();
    const bool slashy = c == '/' || (special && c == '\\');
    switch (state) {
      case State::SchemeStart:
        if (!is_alpha(c)) return invalid("no scheme");
        buffer += lower(c);
        state = State::Scheme;
        break;

      case State::Scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += lower(c);
        } else if (c == ':') {
          url.scheme = to_utf8(buffer);
          buffer.clear();
          if (url.scheme == "file") {
            state = State::File;
          } else if (url.special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining_starts('/')) {
            state = State::PathOrAuthority;
            ++p;
          } else {
            url.opaque_path = true;
            url.path.emplace_back();
            state = State::OpaquePath;
          }
        } else {
          return invalid("no scheme");
        }
        break;

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts('/')) {
          ++p;
        } else {
          --p;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          if (at_sign_seen) buffer = U"%40" + buffer;
          at_sign_seen = true;
          for (char32_t b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username, b, Set::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || slashy || c == '?' || c == '#') {
          if (at_sign_seen && buffer.empty()) return invalid("credentials without a host");
          p -= buffer.size() + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += c;
        }
        break;

      case State::Host:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return invalid("empty host");
          auto host = parse_host(buffer, special);
          if (!host) return Error{host.error()};
          url.host = *host;
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || slashy || c == '?' || c == '#') {
          --p;
          if (special && buffer.empty()) return invalid("empty host");
          auto host = parse_host(buffer, special);
          if (!host) return Error{host.error()};
          url.host = *host;
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += c;
        }
        break;

      case State::Port:
        if (is_digit(c)) {
          buffer += c;
        } else if (c == kEof || slashy || c == '?' || c == '#') {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char32_t d : buffer) {
              port = port * 10 + (d - '0');
              if (port > 65535) return invalid("port out of range");
            }
            auto value = static_cast<std::uint16_t>(port);
            if (default_port(url.scheme) == value) {
              url.port.reset();
            } else {
              url.port = value;
            }
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return invalid("port is not a number");
        }
        break;

      case State::File:
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (drive_letter(to_utf8(buffer))) {
            // A drive letter is the path's first segment, not a host.
            path_buffer = to_utf8(buffer);
            buffer.clear();
            state = State::Path;
          } else if (buffer.empty()) {
            url.host = "";
            state = State::PathStart;
          } else {
            auto host = parse_host(buffer, true);
            if (!host) return Error{host.error()};
            url.host = *host == "localhost" ? "" : *host;
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += c;
        }
        break;

      case State::PathStart:
        if (special) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path:
        if (c == kEof || slashy || c == '?' || c == '#') {
          if (double_dot(path_buffer)) {
            shorten(url);
            if (!slashy) url.path.emplace_back();
          } else if (single_dot(path_buffer) && !slashy) {
            url.path.emplace_back();
          } else if (!single_dot(path_buffer)) {
            if (url.scheme == "file" && url.path.empty() && drive_letter(path_buffer)) {
              path_buffer[1] = ':';
            }
            url.path.push_back(path_buffer);
          }
          path_buffer.clear();
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          append_encoded(path_buffer, c, Set::Path);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          append_encoded(url.path[0], c, Set::C0);
        }
        break;

      case State::Query:
        if (c == '#' || c == kEof) {
          *url.query += encoded(buffer, special ? Set::SpecialQuery : Set::Query);
          buffer.clear();
          if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          buffer += c;
        }
        break;

      case State::Fragment:
        if (c != kEof) append_encoded(*url.fragment, c, Set::Fragment);
        break;
    }
    if (c == kEof && p + 1 > in.size()) break;
  }
  return url;
}

}  // namespace tw::web
