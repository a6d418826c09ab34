#include "link_token.h"

#include <gtk/gtk.h>

namespace tw::window_program {

std::string link_activation_token() {
  GdkDisplay* display = gdk_display_get_default();
  // The links are web pages: the browser takes them. Its name goes into X11's launch feedback.
  GAppInfo* browser = g_app_info_get_default_for_uri_scheme("https");
  if (display == nullptr || browser == nullptr) {
    if (browser != nullptr) g_object_unref(browser);
    return {};
  }
  GdkAppLaunchContext* context = gdk_display_get_app_launch_context(display);
  gchar* made =
      g_app_launch_context_get_startup_notify_id(G_APP_LAUNCH_CONTEXT(context), browser, nullptr);
  std::string token = made != nullptr ? made : "";
  g_free(made);
  g_object_unref(context);
  g_object_unref(browser);
  return token;
}

}  // namespace tw::window_program
