#pragma once
// The page's way to the agent: one HTTP request (with the AI settings answered by the agent's
// command line while the agent is down), and what the tray knows about the agent.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/agent_cli.h"
#include "commands/command_args.h"
#include "common/result.h"

namespace tw {

// The command line that answers a request while the agent is down, or none for a request
// without one. J is the body as compact JSON with sorted keys, "{}" without a body.
std::optional<std::vector<std::string>> ai_fallback_args(const ApiArgs& args);

// What the fallback's command line gave, read by its row's rules; "daemon-down" when it does
// not count as an answer.
Result<nlohmann::json> read_fallback_output(const std::string& method,
                                            const Result<CliOutput>& ran);

// The body of `api`, on a pool thread. `run` is how the command line runs (run_cli).
using CliRunner = std::function<Result<CliOutput>(const std::vector<std::string>&)>;
Result<nlohmann::json> api_request(const ApiArgs& args, const CliRunner& run = run_cli);

// True when a successful call with this method changes something: every method but "GET".
bool api_method_writes(const std::string& method);

// The body of `local_status`, on a pool thread: loggedIn, deviceId, webOrigin, daemonRunning.
nlohmann::json local_status();

// The web origin of an apiUrl as text ("null" for an opaque one), or none when it does not parse.
std::optional<std::string> web_origin_of(const std::string& api_url);

}  // namespace tw
