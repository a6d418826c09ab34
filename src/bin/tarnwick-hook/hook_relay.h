#pragma once
// Hook mode: one hook event from standard input to the agent, and the agent's answer back.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tw::hook {

struct HookOutcome {
  std::string out;
  std::string err;
  int status = 0;
};

// The position of the first argument that is exactly "hook".
std::optional<std::size_t> find_hook_arg(const std::vector<std::string>& args);

// Standard input as text (invalid UTF-8 replaced), or "" for a terminal, input that does not end
// within 5 seconds, or input over the size bound.
std::string read_stdin_with_deadline();

// True only when TARNWICK_OWNED is exactly "1".
bool owned_flag();

// The time-out of the POST for this event, in seconds.
unsigned hook_timeout_seconds(const std::string& event);

// The agent's reply to the event, exactly as received, or "" when there is none.
std::string send_hook_event(const std::string& event, std::string input,
                            const std::filesystem::path& control_path, bool owned);

HookOutcome decide_hook_outcome(const std::string& event, const std::string& reply);

bool emit_stdout(const std::string& text);
bool emit_stderr(const std::string& text);

// Steps of hook mode after the dispatch; returns the exit status.
int run_hook(const std::vector<std::string>& args);

}  // namespace tw::hook
