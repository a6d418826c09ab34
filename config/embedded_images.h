#pragma once
// The icons compiled into the program: the default window icon, the tray's template images and
// the program's icon theme, all drawn by icons/draw_icons.py.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tw::config {

inline constexpr int kWindowIconSize = 32;

// The default window icon, 32 x 32 RGBA, row by row (4096 bytes).
std::span<const std::uint8_t> window_icon_rgba();

enum class TrayImage { PromptDimmed, PromptSolid, Badge };

// A 64 x 64 RGBA template image: black, the shape in alpha; the desktop tints it.
std::span<const std::uint8_t> tray_png(TrayImage image);

// One file of icons/hicolor/, by its path inside icons/ ("hicolor/22x22/status/<name>.png").
struct ThemeFile {
  std::string_view path;
  std::span<const std::uint8_t> bytes;
};

// Every file of the icon theme the program installs, for desktops where it is not installed.
std::vector<ThemeFile> icon_theme_files();

}  // namespace tw::config
