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
  // The desktop's own chooser through its portal where it has one (GTK_USE_PORTAL, a sandbox),
  // else GTK's.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "Choose a folder", parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  if (start && g_file_test(start->c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start->c_str());
  }
  auto* callback = new std::function<void(FolderChoice)>(std::move(done));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkNativeDialog* self, gint response, gpointer data) {
        auto& answer = *static_cast<std::function<void(FolderChoice)>*>(data);
        std::optional<std::string> folder;
        if (response == GTK_RESPONSE_ACCEPT) folder = chosen_folder(GTK_FILE_CHOOSER(self));
        answer(FolderChoice(std::move(folder)));
        g_object_unref(self);  // the reference gtk_file_chooser_native_new gave
      }),
      callback,
      [](gpointer data, GClosure*) { delete static_cast<std::function<void(FolderChoice)>*>(data); },
      GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace tw::window_program
