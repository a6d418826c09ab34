#include "page_ground.h"

#include <gtk/gtk.h>

#include <sstream>

#include "common/files.h"
#include "desktop_appearance.h"

namespace tw::window_program {

namespace {

// Two short lines; anything larger is no file of ours.
constexpr std::size_t kMemoryLimit = 256;

bool is_colour(const std::string& text) {
  GdkRGBA parsed;
  return !text.empty() && gdk_rgba_parse(&parsed, text.c_str());
}

}  // namespace

void PageGround::configure(PageGrounds defaults, std::filesystem::path memory) {
  defaults_ = std::move(defaults);
  memory_ = std::move(memory);
  remembered_ = {};
  auto text = files::read_small_file(memory_, kMemoryLimit);
  if (!text) return;
  std::istringstream lines(*text);
  std::string scheme, colour;
  while (lines >> scheme && std::getline(lines >> std::ws, colour)) {
    if (!is_colour(colour)) continue;
    if (scheme == "light") remembered_.light = colour;
    if (scheme == "dark") remembered_.dark = colour;
  }
}

std::string PageGround::for_new_window() const {
  bool dark = desktop_prefers_dark();
  const std::string& remembered = dark ? remembered_.dark : remembered_.light;
  if (!remembered.empty()) return remembered;
  return dark ? defaults_.dark : defaults_.light;
}

void PageGround::painted(const std::string& colour) {
  if (!is_colour(colour) || memory_.empty()) return;
  std::string& slot = desktop_prefers_dark() ? remembered_.dark : remembered_.light;
  if (slot == colour) return;
  slot = colour;
  std::string text;
  if (!remembered_.light.empty()) text += "light " + remembered_.light + "\n";
  if (!remembered_.dark.empty()) text += "dark " + remembered_.dark + "\n";
  // A cache: a file that cannot be written only costs the guess next time.
  files::write_file_atomic(memory_, text, 0600).ok();
}

}  // namespace tw::window_program
