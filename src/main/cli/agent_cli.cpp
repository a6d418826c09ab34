#include "cli/agent_cli.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "agent/agent_errors.h"
#include "app/detached.h"
#include "common/files.h"
#include "common/utf8.h"
#include "home/agent_home.h"
#include "installer/runtime_installer.h"

namespace tw {
namespace {

enum class Value { None, PathOrName, JsonText };

struct AllowedCommand {
  std::string_view first;
  std::string_view second;  // empty for one-word commands
  Value value = Value::None;

  std::size_t count() const {
    if (second.empty()) return 1;
    return value == Value::None ? 2 : 3;
  }
};

constexpr std::array<AllowedCommand, 25> kAllowed{{
    {"login", "", Value::None},
    {"logout", "", Value::None},
    {"unlink", "", Value::None},
    {"update", "", Value::None},
    {"desktop-helper", "", Value::None},
    {"status", "--json", Value::None},
    {"doctor", "--json", Value::None},
    {"ai", "get", Value::None},
    {"ide", "--json", Value::None},
    {"ide", "--download", Value::None},
    {"ide", "--update", Value::None},
    {"e2e", "fingerprint", Value::None},
    {"daemon", "start", Value::None},
    {"daemon", "stop", Value::None},
    {"alerts", "on", Value::None},
    {"alerts", "off", Value::None},
    {"alerts", "status", Value::None},
    {"service", "install", Value::None},
    {"service", "uninstall", Value::None},
    {"uninstall", "--yes", Value::None},
    {"uninstall", "--keep-data", Value::None},
    {"ide", "--import", Value::PathOrName},
    {"ide", "--settings", Value::PathOrName},
    {"ai", "set", Value::JsonText},
    {"ai", "validate", Value::JsonText},
}};

// 1 to 1024 bytes, no leading hyphen (it would read as an option), no control character.
bool path_or_name_ok(std::string_view value) {
  if (value.empty() || value.size() > 1024 || value.front() == '-') return false;
  for (std::size_t pos = 0; pos < value.size();) {
    utf8::Step step = utf8::next(value, pos);
    if (!step.valid) return false;
    if (step.code_point < 0x20 || (step.code_point >= 0x7F && step.code_point <= 0x9F)) return false;
    pos += step.length;
  }
  return true;
}

bool json_text_ok(std::string_view value) {
  return value.size() <= 8192 && (value.empty() || value.front() != '-');
}

bool value_ok(Value rule, std::string_view value) {
  switch (rule) {
    case Value::None:
      return true;
    case Value::PathOrName:
      return path_or_name_ok(value);
    case Value::JsonText:
      return json_text_ok(value);
  }
  return false;
}

std::filesystem::path agent_script() {
  if (const char* entry = std::getenv("TARNWICK_CLI_ENTRY")) return entry;
  return data_dir() / "bin" / "tarnwick.mjs";
}

// A script written in TypeScript needs Node to strip its types first.
bool is_typescript(const std::filesystem::path& script) {
  std::string name = script.filename().string();
  std::size_t dot = name.rfind('.');
  return dot != std::string::npos && name.compare(dot + 1, std::string::npos, "ts") == 0;
}

}  // namespace

bool CliAllowList::accepts(const std::vector<std::string>& args) {
  for (const auto& allowed : kAllowed) {
    if (args.size() != allowed.count() || args[0] != allowed.first) continue;
    if (args.size() >= 2 && args[1] != allowed.second) continue;
    if (args.size() == 3 && !value_ok(allowed.value, args[2])) continue;
    return true;
  }
  return false;
}

proc::SpawnSpec CliCommand::spawn_spec() const {
  proc::SpawnSpec launch;
  launch.program = program;
  launch.arguments = arguments;
  launch.environment = environment;
  launch.stdin_mode = proc::Stdio::Null;
  launch.stdout_mode = stdout_mode;
  launch.stderr_mode = stderr_mode;
  return launch;
}

Result<CliCommand> build_cli_command(const std::vector<std::string>& args) {
  if (!CliAllowList::accepts(args)) return fail(kCliRefused);

  std::filesystem::path script = agent_script();
  if (!files::is_regular_file(script)) {
    // Every call while the script is missing tries the installer; it returns at once while a
    // run is going on or backing off.
    run_detached(ensure_runtime_in_background);
    return fail(agent_error::kCliMissing);
  }

  auto node = find_node();
  if (!node) return fail(agent_error::kNodeMissing);

  CliCommand command;
  command.program = *node;
  if (is_typescript(script)) command.arguments.emplace_back("--experimental-strip-types");
  command.arguments.push_back(script.string());
  command.arguments.insert(command.arguments.end(), args.begin(), args.end());
  command.environment = proc::environment_with({{"FORCE_COLOR", "0"}});
  return command;
}

Result<CliOutput> run_cli(const std::vector<std::string>& args) {
  auto command = build_cli_command(args);
  if (!command) return fail(command.error());
  auto finished = proc::run_to_end(command->spawn_spec());
  if (!finished) return fail(finished.error());
  CliOutput output;
  output.code = finished->status.code_or_minus_one();
  output.stdout_text = utf8::lossy(finished->stdout_bytes);
  output.stderr_text = utf8::lossy(finished->stderr_bytes);
  return output;
}

}  // namespace tw
