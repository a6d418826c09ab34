// The embedded icons, the configuration handed to the shell, and the program's identity.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_identity.h"
#include "content_security_policy.h"
#include "embedded_images.h"
#include "page_ground.h"
#include "startup/app_config.h"
#include "support/temp_home.h"

using tw::config::TrayImage;

namespace {

std::string icons_file(const std::string& name) {
  auto bytes = tw::test::read_text(std::string(TARNWICK_SOURCE_DIR) + "/icons/" + name);
  EXPECT_TRUE(bytes) << name;
  return bytes.value_or("");
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

TEST(EmbeddedImages, WindowIconIs32By32RgbaWithClearCorners) {
  tw::test::TempHome home;
  const auto icon = tw::config::window_icon_rgba();
  ASSERT_EQ(icon.size(), 4096u);
  EXPECT_EQ(std::string(icon.begin(), icon.end()), icons_file("window-icon.rgba"));
  auto alpha = [&](int x, int y) { return icon[static_cast<std::size_t>((y * 32 + x) * 4 + 3)]; };
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}, {1, 1}, {30, 30}}) {
    EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
  }
  // The tile itself is opaque amber (#ffb547) away from the mark.
  const std::size_t centre_left = (16 * 32 + 3) * 4;
  EXPECT_EQ(icon[centre_left + 3], 255);
  EXPECT_EQ((std::vector<int>{icon[centre_left], icon[centre_left + 1], icon[centre_left + 2]}),
            (std::vector<int>{0xff, 0xb5, 0x47}));
}

TEST(EmbeddedImages, TrayImagesAre64By64RgbaPngsFromIconsFolder) {
  tw::test::TempHome home;
  struct Case {
    TrayImage image;
    const char* file;
  };
  const Case cases[] = {
      {TrayImage::PromptDimmed, "tray/prompt-dimmed.png"},
      {TrayImage::PromptSolid, "tray/prompt-solid.png"},
      {TrayImage::Badge, "tray/badge.png"},
  };
  std::set<std::string> distinct;
  for (const Case& c : cases) {
    const auto png = tw::config::tray_png(c.image);
    ASSERT_GT(png.size(), 33u) << c.file;
    const std::string bytes(png.begin(), png.end());
    EXPECT_EQ(bytes, icons_file(c.file));
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n") << c.file;
    EXPECT_EQ(bytes.substr(12, 4), "IHDR") << c.file;
    EXPECT_EQ(be32(png, 16), 64u) << c.file;
    EXPECT_EQ(be32(png, 20), 64u) << c.file;
    EXPECT_EQ(png[24], 8) << c.file;  // bits per channel
    EXPECT_EQ(png[25], 6) << c.file;  // RGBA
    distinct.insert(bytes);
  }
  EXPECT_EQ(distinct.size(), std::size(cases));
}

TEST(EmbeddedImages, IconThemeIsTheWholeHicolorFolder) {
  tw::test::TempHome home;
  const std::filesystem::path icons = std::string(TARNWICK_SOURCE_DIR) + "/icons";
  std::set<std::string> on_disk;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(icons / "hicolor")) {
    if (entry.is_regular_file()) on_disk.insert(entry.path().lexically_relative(icons).string());
  }
  std::set<std::string> embedded;
  for (const auto& file : tw::config::icon_theme_files()) {
    embedded.insert(std::string(file.path));
    EXPECT_EQ(std::string(file.bytes.begin(), file.bytes.end()), icons_file(std::string(file.path)));
  }
  EXPECT_EQ(embedded, on_disk);
  EXPECT_TRUE(embedded.count("hicolor/22x22/status/dev.tarnwick.tray-online.png"));
}

TEST(AppConfig, HandsTheShellTheCompiledConfiguration) {
  tw::test::TempHome home;
  const auto config = tw::config::make_app_config();
  EXPECT_EQ(config.identifier, "dev.tarnwick.tray");
  EXPECT_EQ(config.product_name, "Tarnwick");
  EXPECT_EQ(config.content_security_policy, tw::config::page_content_security_policy());
  EXPECT_EQ(config.autostart_args, std::vector<std::string>{"--hidden"});

  ASSERT_TRUE(config.asset);
  const auto page = config.asset("/index.html#overview");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->media_type, "text/html; charset=utf-8");
  EXPECT_EQ(page->body, icons_file("../ui/index.html"));
  EXPECT_FALSE(config.asset("/nothing.html"));

  ASSERT_TRUE(config.allow_builtin);
  EXPECT_TRUE(config.allow_builtin("main", "event.listen"));
  EXPECT_FALSE(config.allow_builtin("main", "dialog.open"));

  EXPECT_EQ(config.window_icon_size, 32);
  EXPECT_EQ(config.window_icon_rgba.size(), 4096u);
  EXPECT_EQ(config.icon_theme.size(), tw::config::icon_theme_files().size());
  EXPECT_EQ(config.page_ground_light, tw::config::kPageGroundLight);
  EXPECT_EQ(config.page_ground_dark, tw::config::kPageGroundDark);
}

// What a window shows before its page paints is the page's own ground in each theme.
TEST(PageGround, IsTheStylesheetsBackgroundInEachTheme) {
  const std::string css = icons_file("../ui/style.css");
  auto ground_of = [&](const std::string& selector) {
    std::size_t block = css.find(selector + " {");
    std::size_t end = css.find('}', block);
    std::size_t token = css.find("--background:", block);
    if (block == std::string::npos || token == std::string::npos || token > end) return std::string();
    std::size_t value = css.find_first_not_of(' ', token + 13);
    return css.substr(value, css.find(';', value) - value);
  };
  EXPECT_EQ(ground_of(":root, .light"), tw::config::kPageGroundLight);
  EXPECT_EQ(ground_of(":root.dark, .dark"), tw::config::kPageGroundDark);
}

TEST(AppIdentity, OneRecordOfTheConstants) {
  const auto& id = tw::identity::kAppIdentity;
  EXPECT_STREQ(id.product_name, "Tarnwick");
  EXPECT_STREQ(id.executable_name, "tarnwick-tray");
  EXPECT_STREQ(id.identifier, "dev.tarnwick.tray");
  EXPECT_STREQ(id.version, "0.8.0");
  EXPECT_STREQ(id.description, "Tarnwick tray manager");
}

}  // namespace
