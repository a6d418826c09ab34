#pragma once
// The variables by which the tests steer the programs. Only a build with TARNWICK_TEST_KNOBS (the
// default, which the tests and benchmarks need) reads them; the package is built without, so the
// programs it ships do not even hold their names. Each knob is read here and nowhere else.

#include <string>

namespace tw::test_knobs {

// TARNWICK_TEST_LOAD_LOG: the file the tray appends each page load and bridge reply to.
std::string load_log();
// TARNWICK_TEST_FRESH_PAGE: "MIB,MS", the window program's mark for a fresh page and its pace.
std::string fresh_page();

}  // namespace tw::test_knobs
