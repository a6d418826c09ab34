// common/result.h: a debug build stops at a value read from a failure.

#include "common/result.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Point {
  int x = 0;
};

TEST(ResultDeathTest, ReadingTheValueOfAFailureStopsADebugBuild) {
#ifdef NDEBUG
  GTEST_SKIP() << "release builds leave the check out";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  tw::Result<Point> failed = tw::fail("no point");
  const tw::Result<Point>& read_only = failed;
  const char* stop = "a value was read from a failed Result";
  EXPECT_DEATH((void)failed.value(), stop);
  EXPECT_DEATH((void)read_only.value(), stop);
  EXPECT_DEATH((void)std::move(failed).value(), stop);
  EXPECT_DEATH((void)failed->x, stop);
  EXPECT_DEATH((void)read_only->x, stop);
  EXPECT_DEATH((void)*failed, stop);
  EXPECT_DEATH((void)*read_only, stop);
  // What a failure may be asked without a value.
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no point");
  EXPECT_EQ(failed.value_or(Point{7}).x, 7);
#endif
}

}  // namespace
