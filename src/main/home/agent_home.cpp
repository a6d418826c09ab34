#include "home/agent_home.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "common/files.h"
#include "common/utf8.h"

namespace tw {
namespace {

std::string_view strip_quotes(std::string_view piece) {
  while (!piece.empty() && piece.front() == '"') piece.remove_prefix(1);
  while (!piece.empty() && piece.back() == '"') piece.remove_suffix(1);
  return piece;
}

// The first "node" on PATH. A PATH that is not valid UTF-8 is skipped whole; an empty piece
// never stands for the working folder.
std::optional<std::filesystem::path> node_on_path() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest(path);
  if (!utf8::is_valid(rest)) return std::nullopt;
  for (;;) {
    std::size_t colon = rest.find(':');
    std::string_view piece = strip_quotes(utf8::trim(rest.substr(0, colon)));
    if (!piece.empty()) {
      std::filesystem::path candidate = std::filesystem::path(std::string(piece)) / "node";
      if (files::is_regular_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

std::filesystem::path data_dir() {
  auto home = files::user_home();
  return home ? *home / ".tarnwick" : std::filesystem::path(".tarnwick");
}

std::optional<std::filesystem::path> find_node() {
  // Taken as given, unchecked: the user said which Node to use.
  if (const char* chosen = std::getenv("TARNWICK_NODE")) return std::filesystem::path(chosen);
  std::filesystem::path installed = data_dir() / "runtime" / "node";
  if (files::is_regular_file(installed)) return installed;
  if (auto found = node_on_path()) return found;
  for (const char* fixed : {"/opt/homebrew/bin/node", "/usr/local/bin/node"}) {
    if (files::is_regular_file(fixed)) return std::filesystem::path(fixed);
  }
  return std::nullopt;
}

}  // namespace tw
