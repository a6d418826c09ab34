#pragma once
// The folder chooser. Main thread only; answers through `done` when the user responds.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "window_link/folder_choice.h"

namespace tw::window_program {

// Opens at `start` when it names an existing folder; `parent` may be null.
void open_folder_dialog(GtkWindow* parent, const std::optional<std::string>& start,
                        std::function<void(window_link::FolderChoice)> done);

}  // namespace tw::window_program
