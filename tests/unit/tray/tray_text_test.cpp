// Status texts, tooltips and icon designs.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tray/tray_icon.h"

namespace tw {
namespace {

TEST(TrayText, StatusTextTooltipAndImage) {
  struct Case {
    TrayStatus status;
    const char* text;
    TrayImage image;
  };
  const Case cases[] = {
      {TrayStatus::signed_out(), "Not signed in", TrayImage::PromptDimmed},
      {TrayStatus::stopped(), "Agent stopped", TrayImage::PromptDimmed},
      {TrayStatus::local_only(), "Running locally (phone access off)", TrayImage::PromptDimmed},
      {TrayStatus::connecting(), "Agent running \u2014 connecting\u2026", TrayImage::PromptDimmed},
      {TrayStatus::online(0), "Online", TrayImage::PromptSolid},
      {TrayStatus::online(1), "Online \u2014 1 session", TrayImage::Badge},
      {TrayStatus::online(2), "Online \u2014 2 sessions", TrayImage::Badge},
      {TrayStatus::online(12), "Online \u2014 12 sessions", TrayImage::Badge},
      {TrayStatus::screen_shared(), "\U0001F534 Screen shared to phone", TrayImage::Badge},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status_text(c.status), c.text);
    EXPECT_EQ(tray_tooltip(c.status), std::string("Tarnwick Agent \u2014 ") + c.text);
    EXPECT_EQ(tray_image_for(c.status), c.image) << c.text;
  }
}

TEST(TrayImages, EachDesignNamesItsIconsInTheProgramsTheme) {
  std::set<std::string> theme, names;
  for (const auto& file : config::icon_theme_files()) theme.insert(std::string(file.path));
  for (TrayImage design : {TrayImage::PromptDimmed, TrayImage::PromptSolid, TrayImage::Badge}) {
    const std::string name = tray_icon_name(design);
    names.insert(name);
    for (const char* size : {"16x16", "22x22", "24x24"}) {
      EXPECT_TRUE(theme.count(std::string("hicolor/") + size + "/status/" + name + ".png")) << name;
    }
    EXPECT_TRUE(theme.count("hicolor/scalable/status/" + name + ".svg")) << name;
    EXPECT_TRUE(theme.count("hicolor/scalable/status/" + name + "-symbolic.svg")) << name;
  }
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(tray_icon_image(TrayStatus::online(2)).name, tray_icon_name(TrayImage::Badge));
}

TEST(TrayImages, EmbeddedImagesPassTheDecodeCheckAndBrokenOnesDoNot) {
  for (auto status : {TrayStatus::stopped(), TrayStatus::online(0), TrayStatus::online(1)}) {
    auto png = tray_icon_image(status).png;
    EXPECT_TRUE(png_header_valid(png)) << status_text(status);
    EXPECT_EQ(png[16 + 3], 64);  // width 64
    EXPECT_EQ(png[20 + 3], 64);  // height 64
  }
  const auto good = tray_icon_image(TrayStatus::stopped()).png;
  auto with = [&](std::size_t at, std::uint8_t value) {
    auto bytes = good;
    bytes[at] = value;
    return bytes;
  };
  const std::vector<std::vector<std::uint8_t>> broken = {
      {},
      std::vector<std::uint8_t>(good.begin(), good.begin() + 20),  // cut inside IHDR
      with(1, 'Q'),                                                // signature
      with(12, 'i'),                                               // not IHDR first
      with(11, 12),                                                // IHDR length
      with(19, 0),                                                 // width 0
      with(24, 7),                                                 // bit depth
      with(25, 5),                                                 // colour type
  };
  for (std::size_t i = 0; i < broken.size(); ++i) EXPECT_FALSE(png_header_valid(broken[i])) << i;
}

}  // namespace
}  // namespace tw
