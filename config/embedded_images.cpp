#include "embedded_images.h"

#include <cstdio>
#include <cstdlib>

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

std::span<const std::uint8_t> tray_png(TrayImage image) {
  switch (image) {
    case TrayImage::PromptDimmed: return blob("tray/prompt-dimmed.png");
    case TrayImage::PromptSolid: return blob("tray/prompt-solid.png");
    case TrayImage::Badge: return blob("tray/badge.png");
  }
  return blob("tray/prompt-solid.png");
}

std::vector<ThemeFile> icon_theme_files() {
  std::vector<ThemeFile> files;
  for (const auto& entry : embedded::blobs()) {
    if (entry.name.starts_with("hicolor/")) files.push_back({entry.name, entry.data});
  }
  return files;
}

}  // namespace tw::config
