#pragma once
// The plain records the window program shares with the tray's core: a window to open and one of
// our files as served. The core's shell interface (shell/shell.h) names them too.

#include <string>

namespace tw::window_link {

struct WindowSpec {
  std::string label;
  std::string url;  // relative to the app's own origin, e.g. "index.html#signin"
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
};

// One embedded file as served: bytes already decompressed.
struct Asset {
  std::string body;
  std::string media_type;
};

}  // namespace tw::window_link
