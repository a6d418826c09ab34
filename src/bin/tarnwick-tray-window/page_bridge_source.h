#pragma once
// The page bridge script (src/main/shell/page_bridge.js), compiled in.

#include <string_view>

namespace tw::window_program {

std::string_view page_bridge_source();

}  // namespace tw::window_program
