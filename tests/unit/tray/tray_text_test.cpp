// Status texts, tooltips and icon designs.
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

}  // namespace
}  // namespace tw
