#include "folder_dialog.h"

namespace tw::window_program {

using window_link::FolderChoice;

namespace {

std::optional<std::string> chosen_folder(GtkFileChooser* chooser) {
  if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
    std::string path(name);
    g_free(name);
    return path;
  }
  // A choice given as a link: only a file link of this computer (no host, or "localhost")
  // names a folder here; its path comes percent-decoded.
  std::optional<std::string> path;
  if (gchar* uri = gtk_file_chooser_get_uri(chooser)) {
    gchar* host = nullptr;
    if (gchar* local = g_filename_from_uri(uri, &host, nullptr)) {
      if (host == nullptr || *host == '\0' || g_ascii_strcasecmp(host, "localhost") == 0)
        path = local;
      g_free(local);
    }
    g_free(host);
    g_free(uri);
  }
  return path;
}

}  // namespace

void open_folder_dialog(GtkWindow* parent, const std::optional<std::string>& start,
                        std::function<void(FolderChoice)> done) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      "Choose a folder", parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  if (start && g_file_test(start->c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start->c_str());
  }
  auto* callback = new std::function<void(FolderChoice)>(std::move(done));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        auto& answer = *static_cast<std::function<void(FolderChoice)>*>(data);
        std::optional<std::string> folder;
        if (response == GTK_RESPONSE_ACCEPT) folder = chosen_folder(GTK_FILE_CHOOSER(self));
        answer(FolderChoice(std::move(folder)));
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      callback,
      [](gpointer data, GClosure*) { delete static_cast<std::function<void(FolderChoice)>*>(data); },
      GConnectFlags{});
  gtk_widget_show(dialog);
}

}  // namespace tw::window_program
