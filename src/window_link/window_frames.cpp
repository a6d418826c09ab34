#include "window_link/window_frames.h"

#include <algorithm>

#include "common/json_limits.h"

namespace tw::window_link::frames {

namespace {

constexpr char kMagic[3] = {'T', 'W', 'W'};

void put_u32(std::string& out, std::size_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

std::size_t get_u32(std::string_view bytes) {
  std::size_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

}  // namespace

std::string Frame::op() const { return text("op").value_or(""); }

std::optional<std::string> Frame::text(const char* name) const {
  auto it = header.find(name);
  if (it == header.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::int64_t> Frame::number(const char* name) const {
  auto it = header.find(name);
  if (it == header.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

std::optional<bool> Frame::flag(const char* name) const {
  auto it = header.find(name);
  if (it == header.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

Frame make(std::string op, nlohmann::json fields, std::string body) {
  Frame frame;
  frame.header = fields.is_object() ? std::move(fields) : nlohmann::json::object();
  frame.header["op"] = std::move(op);
  frame.body = std::move(body);
  return frame;
}

Result<std::string> encode_head(const Frame& frame, std::size_t max_body) {
  std::string header =
      frame.header.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (header.size() > kMaxHeader) return fail("the message's header is too large");
  if (frame.body.size() > max_body) return fail("the message is too large");
  std::string out;
  out.reserve(kPrefixBytes + header.size());
  out.append(kMagic, sizeof kMagic);
  out.push_back(static_cast<char>(kVersion));
  put_u32(out, header.size());
  put_u32(out, frame.body.size());
  out += header;
  return out;
}

Result<std::string> encode(const Frame& frame, std::size_t max_body) {
  auto out = encode_head(frame, max_body);
  if (!out) return out;
  *out += frame.body;
  return out;
}

Status Reader::feed(std::string_view bytes) {
  if (failed_) return fail(*failed_);
  while (!bytes.empty()) {
    if (stage_ == Stage::Prefix) {
      std::size_t take = std::min(bytes.size(), kPrefixBytes - prefix_.size());
      prefix_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (prefix_.size() < kPrefixBytes) break;
      if (Status taken = take_prefix(); !taken) return taken;
    } else if (stage_ == Stage::Header) {
      std::size_t take = std::min(bytes.size(), header_size_ - header_.size());
      header_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (header_.size() < header_size_) break;
      if (Status parsed = finish_header(); !parsed) return parsed;
    } else {
      std::size_t take = std::min(bytes.size(), body_size_ - current_.body.size());
      current_.body.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (current_.body.size() < body_size_) break;
      ready_.push_back(std::move(current_));
      current_ = Frame{};
      stage_ = Stage::Prefix;
    }
  }
  return {};
}

Status Reader::take_prefix() {
  auto refuse = [this](std::string why) -> Status {
    failed_ = why;
    return fail(std::move(why));
  };
  std::string_view prefix = prefix_;
  if (prefix.substr(0, 3) != std::string_view(kMagic, 3)) return refuse("not a message");
  if (static_cast<unsigned char>(prefix[3]) != kVersion) {
    return refuse("a message of protocol version " +
                  std::to_string(static_cast<unsigned char>(prefix[3])) + ", not " +
                  std::to_string(kVersion));
  }
  header_size_ = get_u32(prefix.substr(4, 4));
  body_size_ = get_u32(prefix.substr(8, 4));
  if (header_size_ == 0 || header_size_ > kMaxHeader) return refuse("a message header of the wrong size");
  if (body_size_ > max_body_) return refuse("a message larger than allowed");
  prefix_.clear();
  header_.clear();
  stage_ = Stage::Header;
  return {};
}

Status Reader::finish_header() {
  std::optional<nlohmann::json> header = json_limits::parse(header_);
  header_.clear();
  header_.shrink_to_fit();
  if (!header || !header->is_object() || !header->contains("op") || !(*header)["op"].is_string()) {
    failed_ = "a message header that is not an object with an op";
    return fail(*failed_);
  }
  current_.header = std::move(*header);
  stage_ = Stage::Body;
  if (body_size_ == 0) {
    ready_.push_back(std::move(current_));
    current_ = Frame{};
    stage_ = Stage::Prefix;
  }
  return {};
}

std::optional<Frame> Reader::next() {
  if (ready_.empty()) return std::nullopt;
  Frame frame = std::move(ready_.front());
  ready_.pop_front();
  return frame;
}

}  // namespace tw::window_link::frames
