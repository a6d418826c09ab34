#pragma once
// The answer of the folder dialog: the folder, none when cancelled, or why there was no dialog.

#include <optional>
#include <string>

#include "common/result.h"

namespace tw::window_link {

using FolderChoice = Result<std::optional<std::string>>;

}  // namespace tw::window_link
