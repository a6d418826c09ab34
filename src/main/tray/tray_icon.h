#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/app.h"
#include "common/result.h"
#include "embedded_images.h"
#include "shell/shell.h"
#include "state/tray_status.h"

namespace tw {

inline constexpr const char* kTrayIconId = "main";

// The three icon designs: the prompt dimmed and solid, and the badge with the prompt cut out.
using TrayImage = config::TrayImage;

std::string status_text(const TrayStatus& status);
// "Tarnwick Agent — {status text}".
std::string tray_tooltip(const TrayStatus& status);
TrayImage tray_image_for(const TrayStatus& status);
// The design's icon in the program's icon theme ("dev.tarnwick.tray-online"), drawn for the
// panels that show images as they are, with a symbolic form for those that recolour them.
std::string tray_icon_name(TrayImage image);
// The status's design: its embedded template PNG, checked to decode (one that does not ends the
// program with "embedded tray png"), and its icon name.
shell::Image tray_icon_image(const TrayStatus& status);
// The check tray_icon_image applies: a PNG signature and a sound IHDR chunk.
bool png_header_valid(const std::vector<std::uint8_t>& png);
Result<shell::Menu> build_tray_menu(App& app, const TrayStatus& status);

// Applies a status to the icon "main" in one shell call: tooltip, image, template flag, menu.
// Errors are dropped.
void update_tray(App& app, const TrayStatus& status);
// Redraws the icon from the status stored in Current.
void refresh_tray(App& app);

}  // namespace tw
