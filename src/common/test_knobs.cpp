#include "common/test_knobs.h"

#include <cstdlib>

#ifndef TARNWICK_TEST_KNOBS
#error "TARNWICK_TEST_KNOBS (0 or 1) comes from the build: src/common/CMakeLists.txt"
#endif

namespace tw::test_knobs {

#if TARNWICK_TEST_KNOBS

namespace {
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}
}  // namespace

std::string load_log() { return variable("TARNWICK_TEST_LOAD_LOG"); }
std::string fresh_page() { return variable("TARNWICK_TEST_FRESH_PAGE"); }

#else

std::string load_log() { return {}; }
std::string fresh_page() { return {}; }

#endif

}  // namespace tw::test_knobs
