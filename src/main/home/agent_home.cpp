#include "home/agent_home.h"

#include "common/files.h"

namespace tw {

// Stand-in until the home folder rules land.
std::filesystem::path data_dir() {
  auto home = files::user_home();
  return home ? *home / ".tarnwick" : std::filesystem::path(".tarnwick");
}
std::optional<std::filesystem::path> find_node() { return std::nullopt; }

}  // namespace tw
