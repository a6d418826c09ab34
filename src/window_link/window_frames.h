#pragma once
// The messages between the tray and its window process, as bytes on their socket.
//
// A frame is a 12-byte prefix ("TWW", the version byte, the header's length and the body's
// length, both 32-bit little-endian), a header that is a JSON object naming its message in
// "op", then the body's raw bytes (a page's arguments, a script, a file). Both lengths are
// bounded, and the reader checks the prefix before it takes in anything else, so a peer cannot
// make it hold more than one frame's limit. Pure: no I/O here.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace tw::window_link::frames {

inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::size_t kPrefixBytes = 12;
inline constexpr std::size_t kMaxHeader = 64 * 1024;

struct Frame {
  nlohmann::json header = nlohmann::json::object();  // "op" and the message's small fields
  std::string body;

  std::string op() const;
  // A field of the header, none when missing or of another type.
  std::optional<std::string> text(const char* name) const;
  std::optional<std::int64_t> number(const char* name) const;
  std::optional<bool> flag(const char* name) const;
};

Frame make(std::string op, nlohmann::json fields = nlohmann::json::object(),
           std::string body = {});

// The frame's bytes; fails when the header or the body is larger than allowed.
Result<std::string> encode(const Frame& frame, std::size_t max_body);
// The same without the body: the prefix and the header, which the body follows on the wire.
Result<std::string> encode_head(const Frame& frame, std::size_t max_body);

// Takes in bytes as they arrive and gives whole frames in order. After a failure it takes in
// nothing more: the stream cannot be trusted past a bad frame.
class Reader {
 public:
  explicit Reader(std::size_t max_body) : max_body_(max_body) {}

  // Fails with the reason at the first byte that breaks the format or a limit.
  Status feed(std::string_view bytes);
  std::optional<Frame> next();
  // Whole frames waiting to be taken.
  std::size_t ready() const { return ready_.size(); }
  // Bytes of a frame begun but not complete (a stream that ends here was cut off).
  bool partial() const { return stage_ != Stage::Prefix || !prefix_.empty(); }

 private:
  enum class Stage { Prefix, Header, Body };
  Status take_prefix();
  Status finish_header();

  std::size_t max_body_;
  Stage stage_ = Stage::Prefix;
  std::string prefix_;
  std::string header_;
  std::size_t header_size_ = 0;
  std::size_t body_size_ = 0;
  Frame current_;
  std::deque<Frame> ready_;
  std::optional<std::string> failed_;
};

}  // namespace tw::window_link::frames
