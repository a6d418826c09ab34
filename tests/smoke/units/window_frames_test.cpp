// The window process's frames: whole and in order however the bytes arrive, refused when broken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window_link/window_frames.h"

namespace tw::window_link::frames {
namespace {

std::string prefix(char version, std::uint32_t header, std::uint32_t body) {
  std::string out = {'T', 'W', 'W', version};
  for (std::uint32_t value : {header, body}) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
  }
  return out;
}

TEST(WindowFrames, FramesComeOutWholeAndInOrderHoweverTheBytesArrive) {
  std::string bytes = *encode(make("call", {{"id", 7}, {"label", "main"}}, std::string("{\"a\":\0}", 7)), 64);
  bytes += *encode(make("closed", {{"label", "main"}}), 64);
  for (std::size_t step : {std::size_t{1}, std::size_t{5}, bytes.size()}) {
    Reader reader(64);
    std::vector<Frame> got;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      ASSERT_TRUE(reader.feed(std::string_view(bytes).substr(at, step)).ok());
      while (auto frame = reader.next()) got.push_back(std::move(*frame));
    }
    ASSERT_EQ(got.size(), 2u) << "step " << step;
    EXPECT_EQ(got[0].op(), "call");
    EXPECT_EQ(got[0].number("id"), 7);
    EXPECT_EQ(got[0].text("label"), "main");
    EXPECT_EQ(got[0].body, std::string("{\"a\":\0}", 7));
    EXPECT_EQ(got[0].text("id"), std::nullopt);  // a field of another type is no field
    EXPECT_EQ(got[1].op(), "closed");
    EXPECT_FALSE(reader.partial());
  }
}

TEST(WindowFrames, ABrokenFrameIsRefusedAtItsFirstBadByteAndNothingAfterIsRead) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::string ok = *encode(make("closed"), 64);
  const std::vector<Case> cases = {
      {"not our magic", "XWW\x01" + ok.substr(4)},
      {"another version", prefix(2, 2, 0) + "{}"},
      {"a body over the limit, refused from its length alone", prefix(1, 2, 65)},
      {"a body of 4 GiB", prefix(1, 2, 0xffffffff)},
      {"an empty header", prefix(1, 0, 0)},
      {"a header over its limit", prefix(1, kMaxHeader + 1, 0)},
      {"a header that is not JSON", prefix(1, 3, 0) + "{x}"},
      {"a header that is not an object", prefix(1, 2, 0) + "[]"},
      {"a header without an op", prefix(1, 8, 0) + "{\"id\":1}"},
      {"an op that is not text", prefix(1, 8, 0) + "{\"op\":1}"},
  };
  for (const auto& c : cases) {
    Reader reader(64);
    EXPECT_FALSE(reader.feed(c.bytes).ok()) << c.what;
    EXPECT_FALSE(reader.next().has_value()) << c.what;
    EXPECT_FALSE(reader.feed(ok).ok()) << c.what << ": read on after a bad frame";
  }
}

TEST(WindowFrames, AStreamCutInsideAFrameShowsAsPartial) {
  std::string bytes = *encode(make("eval", {{"label", "main"}}, "location.hash = 'x'"), 64);
  for (std::size_t cut : {std::size_t{3}, kPrefixBytes, bytes.size() - 1}) {
    Reader reader(64);
    ASSERT_TRUE(reader.feed(std::string_view(bytes).substr(0, cut)).ok());
    EXPECT_FALSE(reader.next().has_value());
    EXPECT_TRUE(reader.partial()) << cut;
  }
}

TEST(WindowFrames, ASenderCannotWriteAFrameOverTheLimits) {
  EXPECT_FALSE(encode(make("eval", {}, std::string(65, 'x')), 64).ok());
  EXPECT_FALSE(encode(make("eval", {{"label", std::string(kMaxHeader, 'x')}}), 64).ok());
  EXPECT_TRUE(encode(make("eval", {}, std::string(64, 'x')), 64).ok());
}

}  // namespace
}  // namespace tw::window_link::frames
