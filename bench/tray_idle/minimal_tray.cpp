// The peer of the tray idle benchmark: a GTK program that only shows a tray icon with a one-item
// menu, on the same AppIndicator library, and otherwise sits in the main loop.
#include <libayatana-appindicator/app-indicator.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>

namespace {

gboolean quit_on_signal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  // As tarnwick-tray does: no GL probe when the display opens, so neither program pays for it.
  if (std::getenv("GDK_GL") == nullptr) ::setenv("GDK_GL", "disable", 0);
  gtk_init(&argc, &argv);
  AppIndicator* indicator = app_indicator_new("dev.tarnwick.bench.minimal-tray", "image-missing",
                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* quit = gtk_menu_item_new_with_label("Quit");
  g_signal_connect(quit, "activate", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  g_unix_signal_add(SIGTERM, quit_on_signal, nullptr);
  gtk_main();
  return 0;
}
