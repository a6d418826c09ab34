#pragma once
// What a window shows behind its page until the page has painted: the page's ground (its
// background) in the theme it will paint, so no other colour is ever seen. The theme follows the
// desktop's light or dark preference unless the page was set to one of its own, so the ground a
// page painted is remembered, by the desktop preference it painted under, in a small file of the
// cache, and shown the next time; until then, the page's ground for the desktop's preference.

#include <filesystem>
#include <string>

namespace tw::window_program {

struct PageGrounds {
  std::string light;  // CSS colours
  std::string dark;
};

class PageGround {
 public:
  // `memory`: the file the painted grounds are kept in.
  void configure(PageGrounds defaults, std::filesystem::path memory);
  // The colour behind a new window's page, as CSS; "" before configure.
  std::string for_new_window() const;
  // The page painted on this ground (a CSS colour; one that does not parse is ignored).
  void painted(const std::string& colour);

 private:
  PageGrounds defaults_;
  PageGrounds remembered_;
  std::filesystem::path memory_;
};

}  // namespace tw::window_program
