#include "commands/dispatch.h"

namespace tw {

// Stand-in until the commands land: every name is unknown, so the shell rejects it.
bool dispatch_command(App&, shell::CommandCall&) { return false; }

}  // namespace tw
