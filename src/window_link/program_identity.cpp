#include "window_link/program_identity.h"

#include <gtk/gtk.h>

namespace tw::window_link {

bool start_gtk_as(const std::string& identifier) {
  if (identifier.empty()) return gtk_init_check(nullptr, nullptr);
  g_set_prgname(identifier.c_str());
  // Parsing GTK's options sets the class from the program name, its first letter capitalised;
  // ours is set after that and before the display opens.
  if (!gtk_parse_args(nullptr, nullptr)) return false;
  gdk_set_program_class(identifier.c_str());
  return gtk_init_check(nullptr, nullptr);
}

}  // namespace tw::window_link
