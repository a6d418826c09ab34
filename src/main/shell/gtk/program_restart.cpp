#include "shell/gtk/program_restart.h"

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "common/json_limits.h"
#include "proc/child_process.h"

namespace tw::shell::gtk {

using nlohmann::json;

std::vector<std::string> restart_arguments(const std::vector<std::string>& argv,
                                           const std::vector<std::string>& quiet_start) {
  std::vector<std::string> arguments(argv.size() > 1 ? argv.begin() + 1 : argv.end(), argv.end());
  for (const std::string& quiet : quiet_start) {
    if (std::find(arguments.begin(), arguments.end(), quiet) == arguments.end()) {
      arguments.push_back(quiet);
    }
  }
  return arguments;
}

std::string encode_restart_window(const WindowSpec& window) {
  json fields = {{"label", window.label},           {"url", window.url},
                 {"title", window.title},           {"width", window.width},
                 {"height", window.height},         {"min_width", window.min_width},
                 {"min_height", window.min_height}};
  return fields.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<WindowSpec> decode_restart_window(const std::string& text) {
  auto fields = json_limits::parse(text);
  if (!fields || !fields->is_object()) return std::nullopt;
  auto text_of = [&](const char* name) -> std::optional<std::string> {
    auto it = fields->find(name);
    if (it == fields->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto number_of = [&](const char* name) {
    auto it = fields->find(name);
    return it != fields->end() && it->is_number_integer() ? it->get<int>() : 0;
  };
  auto label = text_of("label");
  auto url = text_of("url");
  if (!label || label->empty() || !url) return std::nullopt;
  return WindowSpec{*label,
                    *url,
                    text_of("title").value_or(""),
                    number_of("width"),
                    number_of("height"),
                    number_of("min_width"),
                    number_of("min_height")};
}

Status start_restarted(const std::filesystem::path& program, const std::vector<std::string>& argv,
                       const std::vector<std::string>& quiet_start, const WindowSpec& window,
                       const std::string& activation_token, const char* token_variable) {
  std::vector<std::pair<std::string, std::string>> handed{
      {kRestartWindowVariable, encode_restart_window(window)}};
  if (!activation_token.empty()) handed.emplace_back(token_variable, activation_token);
  proc::SpawnSpec launch;
  launch.program = program;
  launch.arguments = restart_arguments(argv, quiet_start);
  launch.environment =
      proc::environment_with(handed, {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"});
  launch.stdin_mode = proc::Stdio::Null;
  launch.stdout_mode = proc::Stdio::Inherit;
  launch.stderr_mode = proc::Stdio::Inherit;
  auto started = proc::spawn(launch);
  if (!started) return fail(started.error());
  return {};
}

std::optional<WindowSpec> take_restart_window() {
  const char* text = std::getenv(kRestartWindowVariable);
  if (text == nullptr) return std::nullopt;
  std::optional<WindowSpec> window = decode_restart_window(text);
  ::unsetenv(kRestartWindowVariable);
  return window;
}

}  // namespace tw::shell::gtk
