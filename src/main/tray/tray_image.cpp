#include "tray/tray_icon.h"

#include <cstring>

#include "app_identity.h"

namespace tw {
namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

// Enough of a decode to know the bytes are a PNG the desktop can draw: the signature, then an
// IHDR chunk of 13 bytes with a non-zero size and a bit depth and colour type PNG defines.
bool png_header_valid(const std::vector<std::uint8_t>& png) {
  static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < 8 + 8 + 13 + 4) return false;
  if (std::memcmp(png.data(), signature, 8) != 0) return false;
  const std::uint8_t* chunk = png.data() + 8;
  if (be32(chunk) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0) return false;
  const std::uint8_t* header = chunk + 8;
  std::uint8_t depth = header[8], colour = header[9];
  bool known_depth = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
  bool known_colour = colour == 0 || colour == 2 || colour == 3 || colour == 4 || colour == 6;
  return be32(header) > 0 && be32(header + 4) > 0 && known_depth && known_colour;
}

std::string tray_icon_name(TrayImage image) {
  const std::string app = identity::kIdentifier;
  switch (image) {
    case TrayImage::PromptDimmed: return app + "-offline";
    case TrayImage::PromptSolid: return app + "-online";
    case TrayImage::Badge: return app + "-sessions";
  }
  return app + "-online";
}

shell::Image tray_icon_image(const TrayStatus& status) {
  TrayImage design = tray_image_for(status);
  auto png = config::tray_png(design);
  shell::Image image{std::vector<std::uint8_t>(png.begin(), png.end()), tray_icon_name(design)};
  if (!png_header_valid(image.png)) App::fatal("embedded tray png");
  return image;
}

}  // namespace tw
