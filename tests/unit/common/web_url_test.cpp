// Our URL parser against Node's own (cases.json, made by make_cases.mjs).

#include <cstdlib>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/files.h"
#include "common/web_url.h"
#include "proc/child_process.h"
#include "support/standin_agent.h"

namespace tw::web {
namespace {

using nlohmann::json;

const std::filesystem::path kFolder = std::filesystem::path(TARNWICK_SOURCE_DIR) / "tests/unit/common/web_url";

json load_cases() {
  auto text = files::read_file(kFolder / "cases.json");
  if (!text) return json::array();
  return json::parse(*text, nullptr, false);
}

std::string with_prefix(const char* prefix, const std::optional<std::string>& part) {
  return part && !part->empty() ? prefix + *part : "";
}

TEST(WebUrl, AgreesWithNodeOnEveryCase) {
  json cases = load_cases();
  ASSERT_TRUE(cases.is_array());
  ASSERT_FALSE(cases.empty());
  for (const auto& row : cases) {
    const std::string input = row["input"];
    auto url = parse_url(input);
    if (row.value("failure", false)) {
      EXPECT_FALSE(url.ok()) << "accepted " << json(input) << " as " << url->href();
      continue;
    }
    ASSERT_TRUE(url.ok()) << "refused " << json(input) << ": " << url.error();
    EXPECT_EQ(url->href(), row["href"]) << json(input);
    EXPECT_EQ(url->origin(), row["origin"]) << json(input);
    EXPECT_EQ(url->scheme + ":", row["protocol"]) << json(input);
    EXPECT_EQ(url->username, row["username"]) << json(input);
    EXPECT_EQ(url->password, row["password"]) << json(input);
    EXPECT_EQ(url->hostname(), row["hostname"]) << json(input);
    EXPECT_EQ(url->port ? std::to_string(*url->port) : "", row["port"]) << json(input);
    EXPECT_EQ(url->pathname(), row["pathname"]) << json(input);
    EXPECT_EQ(with_prefix("?", url->query), row["search"]) << json(input);
    EXPECT_EQ(with_prefix("#", url->fragment), row["hash"]) << json(input);
  }
}

// Without IDNA tables a host outside ASCII is refused rather than guessed at; invalid UTF-8 in
// the path is carried as U+FFFD, as a browser would after decoding.
TEST(WebUrl, RefusesHostsOutsideAsciiAndRepairsBadUtf8) {
  for (const char* input : {"http://\xC3\xA9.com/", "http://ex%C3%A9.com/", "https://\xE2\x98\x83/"}) {
    EXPECT_FALSE(parse_url(input).ok()) << input;
  }
  auto url = parse_url("http://a/\xFF");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->href(), "http://a/%EF%BF%BD");
}

// The committed table is what this machine's Node says today.
TEST(WebUrl, TableIsCurrent) {
  auto node = test::StandinAgent::node();
  if (node.empty()) GTEST_SKIP() << "no node";
  proc::SpawnSpec launch;
  launch.program = node;
  launch.arguments = {(kFolder / "make_cases.mjs").string()};
  launch.stderr_mode = proc::Stdio::Null;
  auto run = proc::run_to_end(launch);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->status.code_or_minus_one(), 0);
  EXPECT_EQ(json::parse(run->stdout_bytes, nullptr, false), load_cases())
      << "regenerate cases.json with make_cases.mjs";
}

}  // namespace
}  // namespace tw::web
