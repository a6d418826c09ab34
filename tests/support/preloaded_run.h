#pragma once
// Test programs that run with a library preloaded ahead of everything (tests/support/preload/):
// the environment that loads it, and a test case that runs itself again under it.

#include <dlfcn.h>

#include <string>
#include <utility>
#include <vector>

namespace tw::test {

// The environment entries that preload `library` into a program, with the sanitizers' runtime
// told that it need not be the first library loaded.
std::vector<std::pair<std::string, std::string>> preload_environment(const std::string& library);

// A function that a preloaded library exports, or null when no such library is loaded.
template <class Function>
Function* preloaded_function(const char* name) {
  return reinterpret_cast<Function*>(::dlsym(RTLD_DEFAULT, name));
}

// Runs the test case that calls it again, alone, in a child of this test program with `library`
// preloaded, and fails the case (with the child's output) unless the child passes.
void run_again_preloaded(const std::string& library);

}  // namespace tw::test
