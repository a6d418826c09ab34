#pragma once
// The icons compiled into the program: the default window icon and the tray images, all drawn by
// icons/draw_icons.py.

#include <cstdint>
#include <span>

namespace tw::config {

inline constexpr int kWindowIconSize = 32;

// The default window icon, 32 x 32 RGBA, row by row (4096 bytes).
std::span<const std::uint8_t> window_icon_rgba();

enum class TrayImage { PromptDimmed, PromptSolid, Badge };

enum class TrayImageStyle {
  Template,  // black with the shape in alpha; the desktop tints it
  Panel,     // white with a dark outline, for panels that show images as they are (Linux)
};

// A 64 x 64 RGBA PNG.
std::span<const std::uint8_t> tray_png(TrayImage image, TrayImageStyle style = TrayImageStyle::Template);

}  // namespace tw::config
