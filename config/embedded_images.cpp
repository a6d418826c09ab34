#include "embedded_images.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "embedded_data.h"

namespace tw::config {
namespace {

std::span<const std::uint8_t> blob(std::string_view name) {
  for (const auto& entry : embedded::blobs())
    if (entry.name == name) return entry.data;
  // The build embeds every name asked for here; a miss is a build fault.
  std::fprintf(stderr, "embedded icon missing: %.*s\n", static_cast<int>(name.size()),
               name.data());
  std::abort();
}

}  // namespace

std::span<const std::uint8_t> window_icon_rgba() { return blob("window-icon.rgba"); }

std::span<const std::uint8_t> tray_png(TrayImage image, TrayImageStyle style) {
  const bool panel = style == TrayImageStyle::Panel;
  switch (image) {
    case TrayImage::PromptDimmed:
      return blob(panel ? "tray/prompt-dimmed-panel.png" : "tray/prompt-dimmed.png");
    case TrayImage::PromptSolid:
      return blob(panel ? "tray/prompt-solid-panel.png" : "tray/prompt-solid.png");
    case TrayImage::Badge:
      return blob(panel ? "tray/badge-panel.png" : "tray/badge.png");
  }
  return blob("tray/prompt-solid.png");
}

}  // namespace tw::config
