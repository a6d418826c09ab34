#pragma once
// Drives the stand-in agent (tests/agent/tarnwick.mjs) from GoogleTest: its scenario, state and
// log files in a test's HOME, its command line, and its daemon. Formats: tests/agent/README.md.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tw::test {

// One finished command line of the stand-in.
struct StandinRun {
  int code = -1;  // exit status; -1 when a signal ended it or it could not start
  std::string out;
  std::string err;
};

class StandinAgent {
 public:
  // `home` is the HOME folder (a TempHome's home()); the agent lives in home/.tarnwick.
  explicit StandinAgent(std::filesystem::path home);
  // Stops a daemon that this object started.
  ~StandinAgent();
  StandinAgent(const StandinAgent&) = delete;
  StandinAgent& operator=(const StandinAgent&) = delete;

  // Node found on PATH (or /usr/bin, /usr/local/bin); empty when there is none.
  static std::filesystem::path node();
  // The stand-in script in the source tree.
  static std::filesystem::path script();

  std::filesystem::path agent_dir() const { return home_ / ".tarnwick"; }
  std::filesystem::path control_path() const { return agent_dir() / "control.json"; }
  std::filesystem::path scenario_path() const { return agent_dir() / "standin-scenario.json"; }
  std::filesystem::path state_path() const { return agent_dir() / "standin-state.json"; }
  std::filesystem::path log_path() const { return agent_dir() / "standin-log.jsonl"; }

  // The whole scenario, written atomically (the stand-in re-reads it on every call).
  void set_scenario(const nlohmann::json& scenario);
  // One entry of the scenario's "paths" ("GET /api/state", "/api/x", ...), others kept.
  void set_path(const std::string& key, const nlohmann::json& entry);
  // One entry of the scenario's "commands" ("daemon start", "ai set", ...), others kept.
  void set_command(const std::string& key, const nlohmann::json& entry);
  // The AgentState that GET /api/state serves.
  void set_state(const nlohmann::json& state);

  // Every log entry, in order; requests() and commands() are those of one kind.
  std::vector<nlohmann::json> log() const;
  std::vector<nlohmann::json> requests() const;
  std::vector<nlohmann::json> commands() const;
  void clear_log() const;

  // Runs `node tarnwick.mjs args...` with HOME set to this home and `env` ("NAME", "value") on
  // top of our own environment, and waits for it.
  StandinRun run(const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string>>& env = {}) const;

  // `daemon start` / `daemon stop`; true when the command exited 0.
  bool start();
  bool stop();

  // control.json as the daemon wrote it, when it parses.
  std::optional<nlohmann::json> control() const;
  unsigned short port() const;
  std::string token() const;
  // `token` of mcp.json.
  std::string mcp_token() const;

 private:
  nlohmann::json scenario() const;

  std::filesystem::path home_;
  bool started_ = false;
};

}  // namespace tw::test
