#include "support/standin_agent.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "common/files.h"
#include "proc/child_process.h"

namespace tw::test {
namespace {

using nlohmann::json;

json parse(const std::string& text) { return json::parse(text, nullptr, false); }

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

StandinAgent::StandinAgent(std::filesystem::path home) : home_(std::move(home)) {
  std::error_code ignored;
  std::filesystem::create_directories(agent_dir(), ignored);
}

StandinAgent::~StandinAgent() {
  if (started_) stop();
}

std::filesystem::path StandinAgent::node() {
  std::vector<std::filesystem::path> candidates;
  if (const char* path = std::getenv("PATH")) {
    std::stringstream pieces(path);
    std::string piece;
    while (std::getline(pieces, piece, ':')) {
      if (!piece.empty()) candidates.push_back(std::filesystem::path(piece) / "node");
    }
  }
  candidates.emplace_back("/usr/bin/node");
  candidates.emplace_back("/usr/local/bin/node");
  for (const auto& candidate : candidates) {
    if (files::is_regular_file(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::filesystem::path StandinAgent::script() {
  return std::filesystem::path(TARNWICK_SOURCE_DIR) / "tests" / "agent" / "tarnwick.mjs";
}

json StandinAgent::scenario() const {
  auto text = files::read_file(scenario_path());
  if (!text) return json::object();
  json value = parse(*text);
  return value.is_object() ? value : json::object();
}

void StandinAgent::set_scenario(const json& scenario) {
  auto written = files::write_file_atomic(scenario_path(), dump(scenario));
  ASSERT_TRUE(written.ok()) << written.error();
}

void StandinAgent::set_path(const std::string& key, const json& entry) {
  json s = scenario();
  s["paths"][key] = entry;
  set_scenario(s);
}

void StandinAgent::set_command(const std::string& key, const json& entry) {
  json s = scenario();
  s["commands"][key] = entry;
  set_scenario(s);
}

void StandinAgent::set_state(const json& state) {
  auto written = files::write_file_atomic(state_path(), dump(state));
  ASSERT_TRUE(written.ok()) << written.error();
}

std::vector<json> StandinAgent::log() const {
  std::vector<json> entries;
  auto text = files::read_file(log_path());
  if (!text) return entries;
  std::stringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    json entry = parse(line);
    if (!entry.is_discarded()) entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<json> StandinAgent::requests() const {
  std::vector<json> out;
  for (auto& entry : log()) {
    if (entry.value("kind", "") == "http") out.push_back(std::move(entry));
  }
  return out;
}

std::vector<json> StandinAgent::commands() const {
  std::vector<json> out;
  for (auto& entry : log()) {
    if (entry.value("kind", "") == "cli") out.push_back(std::move(entry));
  }
  return out;
}

void StandinAgent::clear_log() const {
  std::error_code ignored;
  std::filesystem::remove(log_path(), ignored);
}

StandinRun StandinAgent::run(const std::vector<std::string>& args,
                             const std::vector<std::pair<std::string, std::string>>& env) const {
  proc::SpawnSpec launch;
  launch.program = node();
  launch.arguments.push_back(script().string());
  launch.arguments.insert(launch.arguments.end(), args.begin(), args.end());
  auto overrides = env;
  overrides.emplace_back("HOME", home_.string());
  launch.environment = proc::environment_with(overrides);
  auto finished = proc::run_to_end(launch);
  if (!finished) return StandinRun{-1, "", finished.error()};
  return StandinRun{finished->status.code_or_minus_one(), finished->stdout_bytes,
                    finished->stderr_bytes};
}

bool StandinAgent::start() {
  StandinRun r = run({"daemon", "start"});
  if (r.code != 0) {
    ADD_FAILURE() << "stand-in daemon did not start: " << r.err;
    return false;
  }
  started_ = true;
  return true;
}

bool StandinAgent::stop() {
  StandinRun r = run({"daemon", "stop"});
  started_ = false;
  return r.code == 0;
}

std::optional<json> StandinAgent::control() const {
  auto text = files::read_file(control_path());
  if (!text) return std::nullopt;
  json value = parse(*text);
  if (!value.is_object()) return std::nullopt;
  return value;
}

unsigned short StandinAgent::port() const {
  auto c = control();
  return c ? c->value("port", static_cast<unsigned short>(0)) : 0;
}

std::string StandinAgent::token() const {
  auto c = control();
  return c ? c->value("token", "") : "";
}

std::string StandinAgent::mcp_token() const {
  auto text = files::read_file(agent_dir() / "mcp.json");
  if (!text) return "";
  json value = parse(*text);
  return value.is_object() ? value.value("token", "") : "";
}

}  // namespace tw::test
