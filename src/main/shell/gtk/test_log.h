#pragma once
// The smoke tests' log (TARNWICK_TEST_LOAD_LOG): one line appended per page load or bridge reply.

#include <string>

namespace tw::shell::gtk {

// The log file named by the environment, or "" when none is set (read once).
const std::string& test_log_path();
// Appends `line` and a line feed to `file`; failures are ignored.
void append_line(const std::string& file, const std::string& line);

}  // namespace tw::shell::gtk
