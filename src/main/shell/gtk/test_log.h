#pragma once
// The smoke tests' log (test_knobs::load_log): one line appended per page load, first paint or
// bridge reply.

#include <string>

namespace tw::shell::gtk {

// The log file the tests named, or "" when none is set or the build reads no test knobs (read once).
const std::string& test_log_path();
// Appends `line` and a line feed to `file`; failures are ignored.
void append_line(const std::string& file, const std::string& line);

}  // namespace tw::shell::gtk
