#include "installer/runtime_installer.h"

namespace tw {

// Stand-in until the installer lands: installs nothing.
void ensure_runtime_in_background() {}

}  // namespace tw
