#pragma once
// The answer of the folder dialog: the folder, none when cancelled, or why there was no dialog.

#include <optional>
#include <string>

#include "common/result.h"

namespace tw::shell::gtk {

using FolderChoice = Result<std::optional<std::string>>;

}  // namespace tw::shell::gtk
