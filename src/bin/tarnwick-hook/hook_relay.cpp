#include "hook_relay.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "agent_client.h"
#include "bounded_json.h"
#include "common/json_compact.h"
#include "common/utf8.h"
#include "process_setup.h"

namespace tw::hook {
namespace {

constexpr auto kStdinDeadline = std::chrono::seconds(5);
// An event is a few kilobytes; the bound only keeps a runaway writer from exhausting memory.
constexpr std::size_t kStdinLimit = 64u * 1024 * 1024;

// The one-shot channel between the stdin reader and the main thread. Shared, because the main
// thread may give up and end while the reader is still blocked on its read.
struct StdinChannel {
  std::mutex lock;
  std::condition_variable sent;
  bool done = false;
  std::string bytes;

  void send(std::string value) {
    {
      std::lock_guard guard(lock);
      bytes = std::move(value);
      done = true;
    }
    sent.notify_one();
  }
};

void read_all_stdin(const std::shared_ptr<StdinChannel>& channel) {
  std::string data;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
    if (data.size() > kStdinLimit) {
      data.clear();  // too large to be an event: treated as no input
      break;
    }
  }
  channel->send(std::move(data));
}

}  // namespace

std::optional<std::size_t> find_hook_arg(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "hook") return i;
  }
  return std::nullopt;
}

std::string read_stdin_with_deadline() {
  if (::isatty(0)) return {};
  auto channel = std::make_shared<StdinChannel>();
  try {
    std::thread([channel] { read_all_stdin(channel); }).detach();
  } catch (...) {
    return {};
  }
  std::unique_lock guard(channel->lock);
  if (!channel->sent.wait_for(guard, kStdinDeadline, [&] { return channel->done; })) return {};
  // Valid text, the usual case, is handed on as it is: no copy.
  std::string bytes = std::move(channel->bytes);
  if (utf8::is_valid(bytes)) return bytes;
  return utf8::lossy(bytes);
}

bool owned_flag() {
  const char* value = std::getenv("TARNWICK_OWNED");
  return value != nullptr && value[0] == '1' && value[1] == '\0';
}

unsigned hook_timeout_seconds(const std::string& event) {
  if (event == "PermissionRequest" || event == "StopRewake") return 1850;
  if (event == "SessionEnd") return 2;
  return 3;
}

std::string send_hook_event(const std::string& event, std::string input,
                            const std::filesystem::path& control_path, bool owned) {
  // The payload goes from the input text straight into the body, without a parsed value between.
  std::string body;
  body.reserve(input.size() + event.size() + 64);
  body += R"({"event":)";
  body += write_json(nlohmann::json(utf8::lossy(event)));
  if (owned) body += R"(,"owned":true)";
  body += R"(,"payload":)";
  std::size_t payload_at = body.size();
  if (!json_compact::append(input, body) || body[payload_at] != '{') return {};
  body += '}';
  std::string().swap(input);  // the POST holds only the body
  if (event.empty()) return {};
  std::optional<ControlEntry> control = read_control(control_path);
  if (!control) return {};

  std::optional<std::string> reply =
      post_to_agent(control->port, "/api/claude-hook", control->token, std::move(body),
                    hook_timeout_seconds(event));
  if (!reply) return {};
  std::optional<nlohmann::json> parsed = parse_json(*reply);
  if (!parsed || !parsed->is_object()) return {};
  return std::move(*reply);
}

HookOutcome decide_hook_outcome(const std::string& event, const std::string& reply) {
  if (event != "StopRewake") return HookOutcome{reply, {}, 0};
  std::optional<nlohmann::json> parsed = parse_json(reply);
  if (parsed && parsed->is_object()) {
    auto prompt = parsed->find("prompt");
    if (prompt != parsed->end() && prompt->is_string() &&
        !prompt->get_ref<const std::string&>().empty()) {
      return HookOutcome{{}, "From your phone: " + prompt->get<std::string>(), 2};
    }
  }
  return HookOutcome{};
}

bool emit_stdout(const std::string& text) { return write_all(1, text); }
bool emit_stderr(const std::string& text) { return write_all(2, text); }

int run_hook(const std::vector<std::string>& args) {
  std::string event;
  if (std::optional<std::size_t> at = find_hook_arg(args); at && *at + 1 < args.size()) {
    event = args[*at + 1];
  }
  std::string input = read_stdin_with_deadline();
  bool owned = owned_flag();
  std::filesystem::path control_path = data_folder() / "control.json";
  std::string reply = send_hook_event(event, std::move(input), control_path, owned);
  HookOutcome outcome = decide_hook_outcome(event, reply);
  bool written = true;
  if (!outcome.err.empty()) {
    written = emit_stderr(outcome.err);
  } else if (!outcome.out.empty()) {
    written = emit_stdout(outcome.out);
  }
  return written ? outcome.status : 0;
}

}  // namespace tw::hook
