// The frames the tray reads from its window process: the first byte says where the stream is cut
// into reads; whatever arrives, the reader gives whole frames or refuses, and a frame it gives
// is written again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "window_link/window_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr std::size_t kMaxBody = 4096;
  std::size_t step = data[0] % 64 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  tw::window_link::frames::Reader reader(kMaxBody);
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    if (!reader.feed(bytes.substr(at, step)).ok()) break;
    while (auto frame = reader.next()) {
      auto op = frame->header.find("op");
      if (op == frame->header.end() || !op->is_string()) __builtin_trap();
      if (frame->body.size() > kMaxBody) __builtin_trap();
      auto again = tw::window_link::frames::encode(*frame, kMaxBody);
      if (!again) __builtin_trap();
      tw::window_link::frames::Reader check(kMaxBody);
      if (!check.feed(*again).ok()) __builtin_trap();
      auto same = check.next();
      if (!same || same->header != frame->header || same->body != frame->body) __builtin_trap();
    }
  }
  return 0;
}
