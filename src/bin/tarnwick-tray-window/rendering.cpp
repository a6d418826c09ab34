#include "rendering.h"

#include <glob.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tw::window_program {

namespace {

bool set_in_environment(const char* name) { return std::getenv(name) != nullptr; }

// A GPU the GL stack can draw with shows as a DRM render node we may open; without one (or told
// to render in software), Mesa falls back to its software rasteriser.
bool has_gpu() {
  const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (software != nullptr && std::strcmp(software, "0") != 0 && software[0] != '\0') return false;
  glob_t nodes{};
  bool found = false;
  if (::glob("/dev/dri/renderD*", 0, nullptr, &nodes) == 0) {
    for (std::size_t i = 0; i < nodes.gl_pathc && !found; ++i) {
      found = ::access(nodes.gl_pathv[i], R_OK | W_OK) == 0;
    }
  }
  ::globfree(&nodes);
  return found;
}

constexpr const char* kUserChoices[] = {"GDK_GL", "WEBKIT_DISABLE_COMPOSITING_MODE",
                                        "WEBKIT_FORCE_COMPOSITING_MODE"};

}  // namespace

bool choose_rendering() {
  for (const char* name : kUserChoices) {
    if (set_in_environment(name)) {
      const char* disabled = std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE");
      return disabled != nullptr && std::strcmp(disabled, "0") != 0;
    }
  }
  if (has_gpu()) return false;
  ::setenv("GDK_GL", "disable", 1);
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  return true;
}

}  // namespace tw::window_program
