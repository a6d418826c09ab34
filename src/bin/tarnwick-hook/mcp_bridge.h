#pragma once
// MCP mode: JSON-RPC lines on standard input go to the agent's /mcp; the agent's answers, or our
// own when it cannot answer, go to standard output one line each.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tw::hook {

inline constexpr const char* kFallbackMessage =
    "The Tarnwick agent isn't running on this computer. Start it from the Tarnwick app (tray) and "
    "try again.";

// Reads standard input to its end (or a read error, or a line that is not UTF-8) and returns;
// requests still waiting on the agent are abandoned.
void run_mcp_bridge(const std::filesystem::path& data_folder);

// One line, on its own thread: forwarded, and for a request answered on standard output.
void handle_mcp_line(const std::filesystem::path& data_folder, const std::string& line,
                     std::mutex& output_lock);

// The agent's reply text to the line, or std::nullopt when it cannot answer.
std::optional<std::string> forward_mcp_line(const std::filesystem::path& data_folder,
                                            const std::string& line);

// The cached tools/list result, when mcp-tools.json holds one JSON value.
std::optional<nlohmann::json> read_tools_cache(const std::filesystem::path& path);
// Replaces the cache atomically; failures are ignored.
void write_tools_cache(const std::filesystem::path& path, const nlohmann::json& result);
nlohmann::json tools_or_empty(std::optional<nlohmann::json> cached);

// Our own answer to a request the agent could not answer.
nlohmann::json local_reply(const std::string& method, const nlohmann::json& id,
                           const nlohmann::json& message, const std::filesystem::path& cache_path);

// The reply as one output line: raw line breaks (white space between tokens in valid JSON) are
// dropped, since a line break would end the message early.
std::string as_one_line(std::string reply);

// Whether `token` is exactly 64 hexadecimal digits.
bool is_mcp_token(const std::string& token);

}  // namespace tw::hook
