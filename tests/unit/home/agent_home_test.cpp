// data_dir from the environment or the user database, and find_node's empty choice.
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/files.h"
#include "home/agent_home.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;
using tw::test::ScopedEnv;
using tw::test::TempHome;
using tw::test::write_text;

namespace {

std::optional<fs::path> fixed_fallback() {
  for (const char* fixed : {"/opt/homebrew/bin/node", "/usr/local/bin/node"}) {
    if (tw::files::is_regular_file(fixed)) return fs::path(fixed);
  }
  return std::nullopt;
}

TEST(DataDir, HomeFromEnvironmentElseUserDatabase) {
  TempHome home;
  EXPECT_EQ(tw::data_dir(), home.home() / ".tarnwick");

  ScopedEnv empty("HOME", "");
  struct passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(tw::data_dir(), fs::path(entry->pw_dir) / ".tarnwick");
}

// `runtime` names what ~/.tarnwick/runtime/node is; `path` is PATH with "{d}" for a folder
// holding a regular file "node" and "{e}" for a folder without one; `expect` uses the same marks
// plus "{r}" for the runtime's node and "" for the fixed locations (or none).
struct NodeCase {
  const char* name;
  std::optional<const char*> chosen;  // TARNWICK_NODE
  const char* runtime;                // "none", "file", "link", "dir"
  std::optional<std::string> path;
  std::string expect;
};
// Keeps the case's name, not its bytes, in test listings.
void PrintTo(const NodeCase& c, std::ostream* out) { *out << c.name; }

class FindNode : public ::testing::TestWithParam<NodeCase> {};

TEST_P(FindNode, FirstRuleThatYieldsWins) {
  const NodeCase& c = GetParam();
  TempHome home;
  fs::path with = home.home() / "with node";
  fs::path without = home.home() / "without";
  write_text(with / "node", "#!/bin/sh\n", 0644);  // not executable: still chosen
  fs::create_directories(without);
  fs::path runtime_node = home.agent_dir() / "runtime" / "node";
  fs::create_directories(runtime_node.parent_path());
  std::string runtime(c.runtime);
  if (runtime == "file") write_text(runtime_node, "");
  if (runtime == "link") {
    write_text(home.home() / "real-node", "");
    fs::create_symlink(home.home() / "real-node", runtime_node);
  }
  if (runtime == "dir") fs::create_directories(runtime_node);
  if (runtime == "dangling") fs::create_symlink(home.home() / "gone", runtime_node);

  auto fill = [&](std::string text) {
    for (auto [mark, value] : {std::pair{"{d}", with.string()}, std::pair{"{e}", without.string()},
                               std::pair{"{r}", runtime_node.string()}}) {
      for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
        text.replace(at, 3, value);
      }
    }
    return text;
  };
  ScopedEnv chosen("TARNWICK_NODE", c.chosen ? std::optional<std::string>(*c.chosen) : std::nullopt);
  ScopedEnv path("PATH", c.path ? std::optional<std::string>(fill(*c.path)) : std::nullopt);

  auto found = tw::find_node();
  if (c.expect.empty()) {
    EXPECT_EQ(found, fixed_fallback());
  } else {
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->string(), fill(c.expect));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, FindNode,
    ::testing::Values(
        NodeCase{"ChosenMissingFileWinsOverRuntime", "/no/such/node", "file", "{d}", "/no/such/node"},
        NodeCase{"RuntimeFile", std::nullopt, "file", "{d}", "{r}"},
        NodeCase{"RuntimeLinkToFile", std::nullopt, "link", "{d}", "{r}"},
        NodeCase{"RuntimeDirectorySkipped", std::nullopt, "dir", "{d}", "{d}/node"},
        NodeCase{"RuntimeDanglingLinkSkipped", std::nullopt, "dangling", "{d}", "{d}/node"},
        NodeCase{"PathInOrder", std::nullopt, "none", "{e}:{d}", "{d}/node"},
        NodeCase{"PathQuoted", std::nullopt, "none", "\"{d}\"", "{d}/node"},
        NodeCase{"PathSpacesAround", std::nullopt, "none", "{e}: \t{d}\u3000 ", "{d}/node"},
        NodeCase{"PathSpacesThenQuotes", std::nullopt, "none", " \"{d}\" :{e}", "{d}/node"},
        NodeCase{"PathEmptyPiecesSkipped", std::nullopt, "none", "{e}::{d}:", "{d}/node"},
        NodeCase{"PathOnlyEmptyPieces", std::nullopt, "none", "::", ""},
        NodeCase{"PathInvalidUtf8Ignored", std::nullopt, "none", "{d}:\xff", ""},
        NodeCase{"PathUnset", std::nullopt, "none", std::nullopt, ""},
        NodeCase{"PathWithoutNode", std::nullopt, "none", "{e}", ""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(FindNodeEmptyChoice, EmptyValueIsReturnedAsEmptyPath) {
  TempHome home;
  ScopedEnv chosen("TARNWICK_NODE", "");
  auto found = tw::find_node();
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(found->empty());
}

}  // namespace
