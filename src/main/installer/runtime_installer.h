#pragma once

namespace tw {

// Installs or refreshes the Node runtime and the agent script when they are missing or stale.
// One run at a time; a call while another runs or backs off returns at once.
void ensure_runtime_in_background();

}  // namespace tw
