// The module's exported entry: the only symbol the tray looks up in it.
#include <exception>

#include "shell/gtk/web_view/web_view_module.h"

extern "C" __attribute__((visibility("default"))) tw::shell::gtk::WebViews* tarnwick_web_views_v1(
    const tw::shell::gtk::WebViewHost* host, std::string* error) noexcept {
  try {
    auto made = tw::shell::gtk::make_web_views(*host);
    if (!made) {
      *error = made.error();
      return nullptr;
    }
    return made.value().release();
  } catch (const std::exception& caught) {
    *error = std::string("the window module failed: ") + caught.what();
    return nullptr;
  }
}
