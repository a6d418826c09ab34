#pragma once
// The folder chooser. Main thread only; answers through `done` when the user responds.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/gtk/folder_choice.h"

namespace tw::shell::gtk {

// Opens at `start` when it names an existing folder; `parent` may be null.
void open_folder_dialog(GtkWindow* parent, const std::optional<std::string>& start,
                        std::function<void(FolderChoice)> done);

}  // namespace tw::shell::gtk
