#include "shell/gtk/page_calls.h"

#include <atomic>
#include <memory>

#include "common/json_limits.h"
#include "shell/bridge_errors.h"
#include "shell/gtk/script_json.h"
#include "shell/gtk/test_log.h"

namespace tw::shell::gtk {

namespace {

using nlohmann::json;

std::string encode(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// One command's answer: the first resolve or reject wins; an answer never given becomes a
// rejection, so the page's promise always settles.
class PageReply final : public Reply {
 public:
  PageReply(Answer answer, std::string command)
      : answer_(std::move(answer)), command_(std::move(command)) {}
  ~PageReply() override {
    if (!answered_.exchange(true)) send(400, encode(json("the command sent no reply")));
  }
  void resolve(const json& value) override {
    if (!answered_.exchange(true)) send(200, encode(value));
  }
  void resolve_ordered(const nlohmann::ordered_json& value) override {
    if (!answered_.exchange(true))
      send(200, value.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  void reject(const std::string& text) override { reject_with(400, text); }
  void reject_with(unsigned status, const std::string& text) {
    if (!answered_.exchange(true)) send(status, encode(json(text)));
  }

 private:
  void send(unsigned status, std::string body) {
    if (!test_log_path().empty()) {
      append_line(test_log_path(), "replied " + command_ + " " + std::to_string(status));
    }
    answer_(status, std::move(body));
  }

  Answer answer_;
  std::string command_;
  std::atomic<bool> answered_{false};
};

void answer_builtin(const AppConfig& config, const std::string& label, const std::string& name,
                    const json& args, Listeners& listeners, const Answer& answer) {
  if (!config.allow_builtin || !config.allow_builtin(label, name)) {
    answer(403, encode("permission denied: \"" + name + "\" is not granted to window \"" + label +
                       "\""));
    return;
  }
  bool listen = name == "event.listen";
  if (listen || name == "event.unlisten") {
    auto event = args.find("event");
    auto id = args.find("id");
    if (event == args.end() || !event->is_string() || id == args.end() ||
        !id->is_number_integer()) {
      answer(400, encode(name + " needs an event name and a listener id"));
      return;
    }
    if (listen) listeners[id->get<std::int64_t>()] = event->get<std::string>();
    else listeners.erase(id->get<std::int64_t>());
    answer(200, encode(nullptr));
    return;
  }
  answer(404, encode(name + " is not available in this shell"));
}

}  // namespace

std::optional<json> parse_call_arguments(const std::string& body) {
  std::optional<json> parsed =
      body.empty() ? std::optional<json>(json::object()) : json_limits::parse(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

void answer_page_call(const AppConfig& config, const AppHooks& hooks, PageCall call,
                      Listeners& listeners, Answer answer) {
  if (!call.arguments) {
    answer(400, encode("the arguments of " + call.name + " are not a JSON object"));
    return;
  }
  if (call.name.find('.') != std::string::npos) {
    answer_builtin(config, call.label, call.name, *call.arguments, listeners, answer);
    return;
  }
  auto reply = std::make_shared<PageReply>(std::move(answer), call.name);
  CommandCall command{call.name, std::move(*call.arguments), call.label, reply,
                      std::move(call.activation_token)};
  bool known = hooks.on_command && hooks.on_command(command);
  if (!known) reply->reject_with(404, unknown_command_error(call.name));
}

std::string event_script(const std::string& event, const nlohmann::json& payload) {
  return "window.__bridgeDispatch && window.__bridgeDispatch(" + script_json(event) + ", " +
         script_json(payload) + ");";
}

}  // namespace tw::shell::gtk
