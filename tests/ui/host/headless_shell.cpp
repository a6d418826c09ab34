#include "ui/host/headless_shell.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "shell/gtk/autostart_entry.h"
#include "ui/host/http_front.h"

namespace tw::host {
namespace {

using nlohmann::json;

constexpr std::string_view kHashScript = "location.hash = ";

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

void EventQueue::push(std::string message) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) return;
    messages_.push_back(std::move(message));
  }
  ready_.notify_one();
}

std::optional<std::string> EventQueue::pop() {
  std::unique_lock<std::mutex> guard(lock_);
  ready_.wait(guard, [this] { return closed_ || !messages_.empty(); });
  if (messages_.empty()) return std::nullopt;
  std::string message = std::move(messages_.front());
  messages_.pop_front();
  return message;
}

void EventQueue::close() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    closed_ = true;
    messages_.clear();
  }
  ready_.notify_all();
}

HeadlessShell::HeadlessShell()
    : pick_answer_(env_text("TARNWICK_TEST_PICK_FOLDER")),
      open_url_error_(env_text("TARNWICK_TEST_OPEN_URL_ERROR")) {}

json HeadlessShell::record() const {
  json notifications = json::array();
  for (const auto& note : fake_.notifications()) {
    notifications.push_back({{"title", note.title}, {"body", note.body}});
  }
  std::lock_guard<std::mutex> guard(lock_);
  return {{"routes", routes_},
          {"opened", opened_},
          {"notifications", std::move(notifications)},
          {"exits", fake_.exit_codes()},
          {"picked", picked_}};
}

void HeadlessShell::listen(std::shared_ptr<EventQueue> queue) {
  std::lock_guard<std::mutex> guard(lock_);
  listeners_.push_back(std::move(queue));
}

void HeadlessShell::invoke(const std::string& name, json args,
                           std::shared_ptr<shell::Reply> reply) {
  fake_.post_to_main([this, name, args = std::move(args), reply]() mutable {
    shell::CommandCall call{name, std::move(args), "main", reply};
    if (!on_command_ || !on_command_(call)) reject_not_found(*reply, name);
  });
}

void HeadlessShell::reply_pending(int change) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    pending_replies_ += change;
  }
  replies_written_.notify_all();
}

Result<int> HeadlessShell::run(const shell::AppConfig& config, shell::AppHooks hooks,
                               std::vector<std::string> argv) {
  config_ = std::make_unique<shell::AppConfig>(config);
  on_command_ = hooks.on_command;
  auto port = start_http_front(*this);
  if (!port) return fail(port.error());
  hooks.setup = [setup = std::move(hooks.setup), port = *port]() -> Status {
    Status done = setup ? setup() : Status{};
    if (done) {
      std::printf("http://127.0.0.1:%u/\n", static_cast<unsigned>(port));
      std::fflush(stdout);
    }
    return done;
  };
  return fake_.run(config, std::move(hooks), std::move(argv));
}

void HeadlessShell::exit(int code) {
  {
    // The reply of the command that asked is written out first.
    std::unique_lock<std::mutex> guard(lock_);
    replies_written_.wait_for(guard, std::chrono::seconds(5),
                              [this] { return pending_replies_ == 0; });
  }
  fake_.exit(code);
}

void HeadlessShell::add_route(json route) {
  std::lock_guard<std::mutex> guard(lock_);
  routes_.push_back(std::move(route));
}

Status HeadlessShell::create_window(const shell::WindowSpec& window_spec) {
  Status created = fake_.create_window(window_spec);
  if (created && window_spec.label == "main") {
    auto hash = window_spec.url.find('#');
    add_route(hash == std::string::npos ? json(nullptr) : json(window_spec.url.substr(hash + 1)));
  }
  return created;
}

Status HeadlessShell::eval_script(const std::string& label, const std::string& script) {
  Status done = fake_.eval_script(label, script);
  if (done && label == "main" && script.starts_with(kHashScript)) {
    json route = json::parse(script.substr(kHashScript.size()), nullptr, false);
    if (route.is_string()) add_route(std::move(route));
  }
  return done;
}

Status HeadlessShell::emit(const std::string& label, const std::string& event,
                           const json& payload) {
  (void)fake_.emit(label, event, payload);
  if (label != "main") return fail("no window labelled " + label);
  nlohmann::ordered_json message{{"event", event}, {"payload", payload}};
  std::string text =
      "data: " + message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n";
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& listener : listeners_) listener->push(text);
  return {};
}

Result<bool> HeadlessShell::autostart_is_enabled() {
  return shell::gtk::AutostartEntry(config_->identifier, config_->product_name,
                                    config_->autostart_args)
      .is_enabled();
}

Status HeadlessShell::autostart_enable() {
  return shell::gtk::AutostartEntry(config_->identifier, config_->product_name,
                                    config_->autostart_args)
      .enable();
}

Status HeadlessShell::autostart_disable() {
  return shell::gtk::AutostartEntry(config_->identifier, config_->product_name,
                                    config_->autostart_args)
      .disable();
}

Status HeadlessShell::open_url(const std::string& url, const std::string&) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    opened_.push_back(url);
  }
  if (open_url_error_) return fail(*open_url_error_);
  return {};
}

Result<std::optional<std::string>> HeadlessShell::pick_folder(
    const std::optional<std::string>& start, const std::string&) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    picked_.push_back(start ? json(*start) : json(nullptr));
  }
  return pick_answer_;
}

}  // namespace tw::host
