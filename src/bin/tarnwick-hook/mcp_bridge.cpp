#include "mcp_bridge.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "agent_client.h"
#include "bounded_json.h"
#include "common/files.h"
#include "common/utf8.h"
#include "app_identity.h"
#include "process_setup.h"

namespace tw::hook {
namespace {

constexpr unsigned kMcpTimeoutSeconds = 330;
// A JSON-RPC message is small; a longer line is dropped unread rather than held in memory.
constexpr std::size_t kLineLimit = 64u * 1024 * 1024;
constexpr std::size_t kLargeLine = 1024 * 1024;
// The cache holds the result of one agent reply, which is at most 10 MiB.
constexpr std::size_t kToolsCacheLimit = 11u * 1024 * 1024;
constexpr const char* kDefaultProtocolVersion = "2025-06-18";

// Every request in flight holds a socket; let the process have as many as it is allowed.
void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// One line of output, whole, under the lock. A closed output ends the program.
void print_line(std::mutex& output_lock, std::string text) {
  text += '\n';
  std::lock_guard guard(output_lock);
  if (!write_all(1, text)) ::_exit(0);
}

void dispatch(const std::filesystem::path& data_folder, std::string line,
              std::mutex& output_lock) {
  // Shared, not moved into the worker: a thread that fails to start takes its copy with it.
  auto shared = std::make_shared<const std::string>(std::move(line));
  try {
    std::thread([data_folder, shared, &output_lock] {
      handle_mcp_line(data_folder, *shared, output_lock);
    }).detach();
  } catch (...) {
    // No thread to be had: answer on the reading thread rather than drop the request.
    handle_mcp_line(data_folder, *shared, output_lock);
  }
}

// Takes a complete line; false when the bridge must stop (a line that is not UTF-8).
bool take_line(const std::filesystem::path& data_folder, std::string& line,
               std::mutex& output_lock) {
  if (!utf8::is_valid(line)) return false;
  if (!utf8::trim(line).empty()) dispatch(data_folder, std::move(line), output_lock);
  line.clear();
  return true;
}

}  // namespace

bool is_mcp_token(const std::string& token) {
  return token.size() == 64 && std::all_of(token.begin(), token.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::optional<std::string> forward_mcp_line(const std::filesystem::path& data_folder,
                                            const std::string& line) {
  std::optional<ControlEntry> control = read_control(data_folder / "control.json");
  if (!control) return std::nullopt;
  Result<std::string> auth_text = files::read_small_file(data_folder / "mcp.json", kSmallFileLimit);
  if (!auth_text.ok() || !utf8::is_valid(*auth_text)) return std::nullopt;
  std::optional<nlohmann::json> auth = parse_json(*auth_text);
  if (!auth || !auth->is_object()) return std::nullopt;
  auto token = auth->find("token");
  if (token == auth->end() || !token->is_string()) return std::nullopt;
  const auto& token_text = token->get_ref<const std::string&>();
  if (!is_mcp_token(token_text)) return std::nullopt;
  return post_to_agent(control->port, "/mcp", token_text, line, kMcpTimeoutSeconds);
}

std::optional<nlohmann::json> read_tools_cache(const std::filesystem::path& path) {
  Result<std::string> text = files::read_small_file(path, kToolsCacheLimit);
  if (!text.ok()) return std::nullopt;
  return parse_json(*text);
}

void write_tools_cache(const std::filesystem::path& path, const nlohmann::json& result) {
  (void)files::write_file_atomic(path, write_json(result), 0666);
}

nlohmann::json tools_or_empty(std::optional<nlohmann::json> cached) {
  if (cached) return std::move(*cached);
  return nlohmann::json{{"tools", nlohmann::json::array()}};
}

nlohmann::json local_reply(const std::string& method, const nlohmann::json& id,
                           const nlohmann::json& message, const std::filesystem::path& cache_path) {
  nlohmann::json reply = {{"id", id}, {"jsonrpc", "2.0"}};
  if (method == "ping") {
    reply["result"] = nlohmann::json::object();
  } else if (method == "initialize") {
    std::string version = kDefaultProtocolVersion;
    if (auto params = message.find("params"); params != message.end() && params->is_object()) {
      if (auto asked = params->find("protocolVersion");
          asked != params->end() && asked->is_string()) {
        version = asked->get<std::string>();
      }
    }
    reply["result"] = {
        {"capabilities", {{"tools", nlohmann::json::object()}}},
        {"protocolVersion", version},
        {"serverInfo", {{"name", "tarnwick"}, {"version", identity::kVersion}}},
    };
  } else if (method == "tools/list") {
    reply["result"] = tools_or_empty(read_tools_cache(cache_path));
  } else if (method == "tools/call") {
    reply["result"] = {
        {"content", nlohmann::json::array({{{"text", kFallbackMessage}, {"type", "text"}}})},
        {"isError", true},
    };
  } else {
    reply["error"] = {{"code", -32603}, {"message", kFallbackMessage}};
  }
  return reply;
}

std::string as_one_line(std::string reply) {
  if (reply.find_first_of("\r\n") == std::string::npos) return reply;
  reply.erase(std::remove_if(reply.begin(), reply.end(),
                             [](char c) { return c == '\r' || c == '\n'; }),
              reply.end());
  return reply;
}

void handle_mcp_line(const std::filesystem::path& data_folder, const std::string& line,
                     std::mutex& output_lock) {
  std::string method;
  bool has_method = false;
  std::optional<nlohmann::json> id;
  nlohmann::json essentials = nlohmann::json::object();  // what a local answer reads
  {
    // Lines are handled in parallel; large ones are parsed one at a time, so their parsed forms
    // never pile up, and only what an answer needs outlives the parse.
    static std::mutex large_parse;
    std::unique_lock<std::mutex> gate(large_parse, std::defer_lock);
    if (line.size() > kLargeLine) gate.lock();
    std::optional<nlohmann::json> message = parse_json(line);
    if (!message) return;
    if (message->is_object()) {
      if (auto found = message->find("method"); found != message->end() && found->is_string()) {
        method = found->get<std::string>();
        has_method = true;
      }
      if (auto found = message->find("id"); found != message->end()) id = std::move(*found);
      if (auto found = message->find("params"); found != message->end() && found->is_object()) {
        if (auto version = found->find("protocolVersion"); version != found->end()) {
          essentials["params"]["protocolVersion"] = std::move(*version);
        }
      }
    }
  }

  std::optional<std::string> reply = forward_mcp_line(data_folder, line);
  if (!has_method || !id) return;  // notifications, responses, batches: passed on only

  std::filesystem::path cache_path = data_folder / "mcp-tools.json";
  if (reply) {
    std::optional<nlohmann::json> parsed = parse_json(*reply);
    if (parsed && parsed->is_object()) {
      if (method == "tools/list") {
        if (auto result = parsed->find("result"); result != parsed->end()) {
          write_tools_cache(cache_path, *result);
        }
      }
      print_line(output_lock, as_one_line(std::move(*reply)));
      return;
    }
  }
  print_line(output_lock, write_json(local_reply(method, *id, essentials, cache_path)));
}

void run_mcp_bridge(const std::filesystem::path& data_folder) {
  raise_descriptor_limit();
  // Shared with detached workers that may outlive this function until the process ends.
  static std::mutex output_lock;
  std::string line;
  bool dropping = false;  // inside a line over the bound, skipped up to its line feed
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;  // a read error ends the bridge; a partial line is not a message
    if (n == 0) break;
    const char* data = buffer;
    std::size_t left = static_cast<std::size_t>(n);
    while (left > 0) {
      const char* feed = static_cast<const char*>(std::memchr(data, '\n', left));
      std::size_t take = feed != nullptr ? static_cast<std::size_t>(feed - data) : left;
      if (!dropping) {
        if (line.size() + take > kLineLimit) {
          dropping = true;
          line.clear();
          line.shrink_to_fit();
        } else {
          line.append(data, take);
        }
      }
      if (feed == nullptr) break;
      data += take + 1;
      left -= take + 1;
      if (dropping) {
        dropping = false;
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!take_line(data_folder, line, output_lock)) return;
    }
  }
  if (!dropping && !line.empty()) take_line(data_folder, line, output_lock);
}

}  // namespace tw::hook
