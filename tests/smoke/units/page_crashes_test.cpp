// When a window gives up on a page whose web process keeps ending: the third stop within a minute.
#include "bin/tarnwick-tray-window/page_crashes.h"

#include <gtest/gtest.h>

#include <vector>

namespace tw::window_program {
namespace {

constexpr std::int64_t kSecond = 1000000;

TEST(PageCrashes, TheThirdStopWithinAMinuteClosesTheWindow) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> stops_s;  // when the page's web process stopped
    std::vector<bool> reloads;          // whether the page loaded again after each
  };
  const Case cases[] = {
      {"three in a row", {0, 1, 2}, {true, true, false}},
      {"the third just inside the minute", {0, 30, 59}, {true, true, false}},
      {"the first a minute old by the third", {0, 30, 60}, {true, true, true}},
      {"spread over the hours", {0, 100, 200, 300}, {true, true, true, true}},
      {"three again after a quiet minute", {0, 1, 70, 71, 72}, {true, true, true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PageCrashes crashes;
    std::vector<bool> reloads;
    for (std::int64_t at : c.stops_s) reloads.push_back(crashes.may_reload_after(at * kSecond));
    EXPECT_EQ(reloads, c.reloads);
  }
}

}  // namespace
}  // namespace tw::window_program
