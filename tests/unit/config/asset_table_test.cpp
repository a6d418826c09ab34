// The embedded page files: exactly the eight, decompressed with their media types, found by path.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "asset_table.h"
#include "support/temp_home.h"

using tw::config::AssetTable;

namespace {

struct Entry {
  std::string_view key, media_type;
};

const Entry kEntries[] = {
    {"/index.html", "text/html; charset=utf-8"},
    {"/app.js", "text/javascript; charset=utf-8"},
    {"/style.css", "text/css; charset=utf-8"},
    {"/theme.js", "text/javascript; charset=utf-8"},
    {"/tour.js", "text/javascript; charset=utf-8"},
    {"/art/welcome.webp", "image/webp"},
    {"/art/empty.webp", "image/webp"},
    {"/fonts/recursive-latin.woff2", "font/woff2"},
};

TEST(AssetTable, HoldsExactlyTheEightFiles) {
  std::vector<std::string_view> expected;
  for (const Entry& e : kEntries) expected.push_back(e.key);
  EXPECT_EQ(AssetTable::keys(), expected);
}

TEST(AssetTable, ServesEachFileDecompressedWithItsMediaType) {
  tw::test::TempHome home;
  for (const Entry& e : kEntries) {
    const auto on_disk = tw::test::read_text(std::string(TARNWICK_SOURCE_DIR) + "/ui" +
                                             std::string(e.key));
    ASSERT_TRUE(on_disk) << e.key;
    ASSERT_FALSE(on_disk->empty()) << e.key;
    const auto served = AssetTable::lookup(e.key);
    ASSERT_TRUE(served) << e.key;
    EXPECT_TRUE(served->bytes == *on_disk) << e.key << " differs from the file in ui/";
    EXPECT_EQ(served->media_type, e.media_type) << e.key;
  }
}

TEST(AssetTable, QueryAndFragmentNeverReachTheLookup) {
  tw::test::TempHome home;
  struct Case {
    std::string_view path, serves;  // empty `serves`: not found
  };
  const Case cases[] = {
      {"/index.html#settings", "/index.html"},
      {"/index.html#", "/index.html"},
      {"/index.html?x=1", "/index.html"},
      {"/app.js?v=2#top", "/app.js"},
      {"/index.html#/app.js", "/index.html"},
      {"/index.html?/app.js", "/index.html"},
      {"/missing#/index.html", ""},
      {"#/index.html", ""},
      {"/?index.html", ""},
  };
  for (const Case& c : cases) {
    const auto served = AssetTable::lookup(c.path);
    if (c.serves.empty()) {
      EXPECT_FALSE(served) << c.path;
      continue;
    }
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->bytes, AssetTable::lookup(c.serves)->bytes) << c.path;
  }
}

TEST(AssetTable, UnknownPathsAreNotFound) {
  tw::test::TempHome home;
  for (std::string_view path :
       {"", "/", "index.html", "/INDEX.HTML", "/index.htm", "/index.html/", "//index.html",
        "/ui/index.html", "/../ui/index.html", "/./index.html", "/art", "/art/", "/fonts/",
        "/missing.js"}) {
    EXPECT_FALSE(AssetTable::lookup(path)) << path;
  }
  EXPECT_FALSE(AssetTable::lookup(std::string_view("/index.html\0", 12)));
}

}  // namespace
