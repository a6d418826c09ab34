#include "support/fake_shell.h"

#include <cstdlib>
#include <system_error>

#include "app_identity.h"
#include "common/files.h"
#include "shell/bridge_errors.h"

namespace tw::test {

// --- RecordingReply ---------------------------------------------------------------------------

void RecordingReply::resolve(const nlohmann::json& value) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    ++answers_;
    if (value_ || error_) return;
    value_ = value;
  }
  changed_.notify_all();
}

void RecordingReply::reject(const std::string& text) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    ++answers_;
    if (value_ || error_) return;
    error_ = text;
  }
  changed_.notify_all();
}

bool RecordingReply::answered() const {
  std::lock_guard<std::mutex> guard(lock_);
  return value_ || error_;
}

bool RecordingReply::wait(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, timeout, [this] { return value_ || error_; });
}

std::optional<nlohmann::json> RecordingReply::value() const {
  std::lock_guard<std::mutex> guard(lock_);
  return value_;
}

std::optional<std::string> RecordingReply::error() const {
  std::lock_guard<std::mutex> guard(lock_);
  return error_;
}

int RecordingReply::answers() const {
  std::lock_guard<std::mutex> guard(lock_);
  return answers_;
}

// --- FakeShell: set-up --------------------------------------------------------------------------

FakeShell::FakeShell() : main_thread_(std::this_thread::get_id()) {}

FakeShell::~FakeShell() = default;

void FakeShell::set_failure(FakeOp op, std::optional<std::string> text) {
  std::lock_guard<std::mutex> guard(lock_);
  if (text) {
    failures_[op] = *text;
  } else {
    failures_.erase(op);
  }
}

void FakeShell::set_other_instance(FakeShell* running) {
  std::lock_guard<std::mutex> guard(lock_);
  other_ = running;
  other_instance_ = running != nullptr;
}

void FakeShell::set_other_instance_running(bool running) {
  std::lock_guard<std::mutex> guard(lock_);
  other_instance_ = running;
}

void FakeShell::set_autostart_enabled(bool enabled) {
  std::lock_guard<std::mutex> guard(lock_);
  autostart_ = enabled;
}

void FakeShell::set_app_data_dir(std::optional<std::filesystem::path> dir) {
  std::lock_guard<std::mutex> guard(lock_);
  app_data_dir_ = std::move(dir);
}

void FakeShell::script_pick_folder(Result<std::optional<std::string>> answer) {
  std::lock_guard<std::mutex> guard(lock_);
  pick_answers_.push_back(std::move(answer));
}

void FakeShell::set_before_setup(std::function<void()> task) {
  std::lock_guard<std::mutex> guard(lock_);
  before_setup_ = std::move(task);
}

void FakeShell::set_after_tray_change(std::function<void(const std::string&)> hook) {
  std::lock_guard<std::mutex> guard(lock_);
  after_tray_change_ = std::move(hook);
}

void FakeShell::set_on_notify(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(lock_);
  on_notify_ = std::move(hook);
}

void FakeShell::set_on_open_url(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(lock_);
  on_open_url_ = std::move(hook);
}

void FakeShell::set_hooks(shell::AppHooks hooks) {
  std::lock_guard<std::mutex> guard(lock_);
  hooks_ = std::move(hooks);
}

// --- The fake main thread -----------------------------------------------------------------------

int FakeShell::pump() {
  int ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (queue_.empty()) break;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
    ++ran;
  }
  return ran;
}

bool FakeShell::pump_until(const std::function<bool()>& condition,
                           std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pump();
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, std::chrono::milliseconds(5), [this] { return !queue_.empty(); });
  }
}

bool FakeShell::on_main_thread() const {
  std::lock_guard<std::mutex> guard(lock_);
  return std::this_thread::get_id() == main_thread_;
}

bool FakeShell::running() const {
  std::lock_guard<std::mutex> guard(lock_);
  return in_run_;
}

bool FakeShell::setup_done() const {
  std::lock_guard<std::mutex> guard(lock_);
  return setup_done_;
}

void FakeShell::stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  changed_.notify_all();
}

bool FakeShell::wait_for(const std::function<bool()>& condition,
                         std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Changes outside the fake (files, other threads) are caught by the short wait.
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, std::chrono::milliseconds(5));
  }
}

void FakeShell::changed() { changed_.notify_all(); }

void FakeShell::record(std::string call) { window_calls_.push_back(std::move(call)); }

std::optional<std::string> FakeShell::failure(FakeOp op) const {
  auto it = failures_.find(op);
  if (it == failures_.end()) return std::nullopt;
  return it->second;
}

// --- Acting as the user -------------------------------------------------------------------------

void FakeShell::click_menu(const std::string& tray_id, const std::string& item_id) {
  post_to_main([this, tray_id, item_id] {
    std::function<void(const std::string&)> handler;
    {
      std::lock_guard<std::mutex> guard(lock_);
      auto it = tray_handlers_.find(tray_id);
      if (it != tray_handlers_.end()) handler = it->second.on_menu;
    }
    if (handler) handler(item_id);
  });
}

void FakeShell::click_notification(std::string activation_token) {
  post_to_main([this, token = std::move(activation_token)] {
    std::function<void(std::string)> handler;
    {
      std::lock_guard<std::mutex> guard(lock_);
      handler = hooks_.on_notification_clicked;
    }
    if (handler) handler(token);
  });
}

void FakeShell::send_icon_event(const std::string& tray_id, const shell::TrayIconEvent& event) {
  post_to_main([this, tray_id, event] {
    std::function<void(const shell::TrayIconEvent&)> handler;
    {
      std::lock_guard<std::mutex> guard(lock_);
      auto it = tray_handlers_.find(tray_id);
      if (it != tray_handlers_.end()) handler = it->second.on_icon;
    }
    if (handler) handler(event);
  });
}

void FakeShell::close_window(const std::string& label) {
  post_to_main([this, label] {
    bool last = false;
    {
      std::lock_guard<std::mutex> guard(lock_);
      WindowRecord* window = open_window(label);
      if (!window) return;
      window->open = false;
      record("close:" + label);
      last = true;
      for (const auto& w : windows_) last = last && !w.open;
    }
    changed();
    if (last) request_exit(std::nullopt);
  });
}

std::shared_ptr<RecordingReply> FakeShell::invoke(const std::string& name, nlohmann::json args,
                                                  const std::string& label,
                                                  std::string activation_token) {
  auto reply = std::make_shared<RecordingReply>();
  post_to_main([this, name, args = std::move(args), label, reply,
                token = std::move(activation_token)] {
    std::function<bool(shell::CommandCall&)> handler;
    {
      std::lock_guard<std::mutex> guard(lock_);
      handler = hooks_.on_command;
    }
    shell::CommandCall call{name, args, label, reply, token};
    if (!handler || !handler(call)) reply->reject(shell::unknown_command_error(name));
  });
  return reply;
}

void FakeShell::deliver_second_instance(std::vector<std::string> argv, std::string cwd,
                                        std::string activation_token) {
  decltype(hooks_.on_second_instance) handler;
  {
    std::lock_guard<std::mutex> guard(lock_);
    handler = hooks_.on_second_instance;
  }
  if (handler) handler(std::move(argv), std::move(cwd), std::move(activation_token));
}

// --- Recorded state -----------------------------------------------------------------------------

const shell::AppConfig* FakeShell::config() const {
  std::lock_guard<std::mutex> guard(lock_);
  return config_.get();
}

std::vector<std::string> FakeShell::run_argv() const {
  std::lock_guard<std::mutex> guard(lock_);
  return run_argv_;
}

int FakeShell::run_calls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return run_calls_;
}

bool FakeShell::accessory_policy_set() const {
  std::lock_guard<std::mutex> guard(lock_);
  return accessory_;
}

std::optional<std::string> FakeShell::setup_error() const {
  std::lock_guard<std::mutex> guard(lock_);
  return setup_error_;
}

bool FakeShell::window_open(const std::string& label) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& w : windows_) {
    if (w.open && w.window_spec.label == label) return true;
  }
  return false;
}

std::optional<WindowRecord> FakeShell::window(const std::string& label) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    if (it->window_spec.label == label) return *it;
  }
  return std::nullopt;
}

std::vector<WindowRecord> FakeShell::windows() const {
  std::lock_guard<std::mutex> guard(lock_);
  return windows_;
}

int FakeShell::windows_created(const std::string& label) const {
  std::lock_guard<std::mutex> guard(lock_);
  int count = 0;
  for (const auto& w : windows_) count += w.window_spec.label == label ? 1 : 0;
  return count;
}

std::vector<shell::WindowSpec> FakeShell::windows_prepared() const {
  std::lock_guard<std::mutex> guard(lock_);
  return prepared_;
}

std::vector<std::string> FakeShell::window_calls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return window_calls_;
}

std::optional<TrayRecord> FakeShell::tray(const std::string& id) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = trays_.find(id);
  if (it == trays_.end()) return std::nullopt;
  return it->second;
}

int FakeShell::tray_creations() const {
  std::lock_guard<std::mutex> guard(lock_);
  return tray_creations_;
}

std::vector<std::string> FakeShell::tray_calls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return tray_calls_;
}

std::vector<Notification> FakeShell::notifications() const {
  std::lock_guard<std::mutex> guard(lock_);
  return notifications_;
}

std::vector<ExitRecord> FakeShell::exit_requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return exit_requests_;
}

std::vector<int> FakeShell::exit_codes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return exit_codes_;
}

std::optional<int> FakeShell::exit_code() const {
  std::lock_guard<std::mutex> guard(lock_);
  return exit_code_;
}

bool FakeShell::autostart_enabled() const {
  std::lock_guard<std::mutex> guard(lock_);
  return autostart_;
}

int FakeShell::autostart_enable_calls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return autostart_enables_;
}

int FakeShell::autostart_disable_calls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return autostart_disables_;
}

std::vector<std::string> FakeShell::opened_urls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return urls_;
}

std::vector<std::string> FakeShell::opened_url_tokens() const {
  std::lock_guard<std::mutex> guard(lock_);
  return url_tokens_;
}

std::vector<PickFolderCall> FakeShell::pick_folder_calls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return pick_calls_;
}

std::vector<std::pair<std::vector<std::string>, std::string>> FakeShell::handed_over() const {
  std::lock_guard<std::mutex> guard(lock_);
  return handed_over_;
}

// --- tw::shell::Shell ---------------------------------------------------------------------------

Result<int> FakeShell::run(const shell::AppConfig& config, shell::AppHooks hooks,
                           std::vector<std::string> argv) {
  FakeShell* other = nullptr;
  bool second_launch = false;
  std::pair<std::vector<std::string>, std::string> handed;
  std::function<Status()> setup;
  std::function<void()> before_setup;
  {
    std::lock_guard<std::mutex> guard(lock_);
    ++run_calls_;
    run_argv_ = argv;
    config_ = std::make_unique<shell::AppConfig>(config);
    hooks_ = std::move(hooks);
    if (auto text = failure(FakeOp::Build)) return fail(*text);
    if (other_instance_) {
      std::error_code ignored;
      handed = {argv, std::filesystem::current_path(ignored).string()};
      handed_over_.push_back(handed);
      other = other_;
      second_launch = true;
    } else {
      main_thread_ = std::this_thread::get_id();
      in_run_ = true;
      stop_ = false;
      exit_code_.reset();
      setup = hooks_.setup;
      before_setup = before_setup_;
    }
  }
  changed();
  if (second_launch) {
    if (other) other->deliver_second_instance(handed.first, handed.second);
    return 0;
  }

  if (before_setup) before_setup();
  Status set_up = setup ? setup() : Status{};
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!set_up) {
      setup_error_ = set_up.error();
      in_run_ = false;
    } else {
      setup_done_ = true;
    }
  }
  changed();
  if (!set_up) return fail(set_up.error());

  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> guard(lock_);
      changed_.wait(guard, [this] { return !queue_.empty() || exit_code_ || stop_; });
      if (exit_code_ || stop_) {
        in_run_ = false;
        queue_.clear();
        break;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
  changed();
  std::lock_guard<std::mutex> guard(lock_);
  return exit_code_.value_or(0);
}

void FakeShell::exit(int code) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    exit_codes_.push_back(code);
  }
  changed();
  if (on_main_thread()) {
    request_exit(code);
  } else {
    post_to_main([this, code] { request_exit(code); });
  }
}

void FakeShell::request_exit(std::optional<int> code) {
  std::function<void(shell::ExitRequest&)> handler;
  {
    std::lock_guard<std::mutex> guard(lock_);
    handler = hooks_.on_exit_requested;
  }
  shell::ExitRequest request{code, false};
  if (handler) handler(request);
  {
    std::lock_guard<std::mutex> guard(lock_);
    exit_requests_.push_back({request.code, request.refused});
    if (!request.refused) exit_code_ = request.code.value_or(0);
  }
  changed();
}

void FakeShell::post_to_main(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    queue_.push_back(std::move(task));
  }
  changed();
}

void FakeShell::set_accessory_policy() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    accessory_ = true;
  }
  changed();
}

WindowRecord* FakeShell::open_window(const std::string& label) {
  for (auto& w : windows_) {
    if (w.open && w.window_spec.label == label) return &w;
  }
  return nullptr;
}

Status FakeShell::create_window(const shell::WindowSpec& window_spec) {
  Status result;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (auto text = failure(FakeOp::CreateWindow)) {
      result = fail(*text);
    } else if (open_window(window_spec.label)) {
      result = fail("a window labelled " + window_spec.label + " already exists");
    } else {
      windows_.push_back(WindowRecord{window_spec, {}, {}, true, {}});
    }
    record("create:" + window_spec.label + (result ? "" : "!"));
  }
  changed();
  return result;
}

Status FakeShell::prepare_window(const shell::WindowSpec& window_spec) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    prepared_.push_back(window_spec);
    record("prepare:" + window_spec.label);
  }
  changed();
  return {};
}

bool FakeShell::has_window(const std::string& label) {
  std::lock_guard<std::mutex> guard(lock_);
  return open_window(label) != nullptr;
}

Status FakeShell::window_call(const char* what, const std::string& label) {
  Status result;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!open_window(label)) result = fail("no window labelled " + label);
    record(std::string(what) + ":" + label + (result ? "" : "!"));
  }
  changed();
  return result;
}

Status FakeShell::eval_script(const std::string& label, const std::string& script) {
  Status result;
  {
    std::lock_guard<std::mutex> guard(lock_);
    WindowRecord* window = open_window(label);
    if (auto text = failure(FakeOp::EvalScript)) {
      result = fail(*text);
    } else if (!window) {
      result = fail("no window labelled " + label);
    } else {
      window->scripts.push_back(script);
    }
    record("eval:" + label + (result ? "" : "!"));
  }
  changed();
  return result;
}

Status FakeShell::unminimize(const std::string& label) { return window_call("unminimize", label); }
Status FakeShell::show(const std::string& label) { return window_call("show", label); }
Status FakeShell::focus(const std::string& label) { return window_call("focus", label); }

Status FakeShell::set_activation_token(const std::string& label, const std::string& token) {
  Status result;
  {
    std::lock_guard<std::mutex> guard(lock_);
    WindowRecord* window = open_window(label);
    if (!window) {
      result = fail("no window labelled " + label);
    } else {
      window->activation_tokens.push_back(token);
    }
    record("token:" + label + (result ? "" : "!"));
  }
  changed();
  return result;
}

Status FakeShell::emit(const std::string& label, const std::string& event,
                       const nlohmann::json& payload) {
  Status result;
  {
    std::lock_guard<std::mutex> guard(lock_);
    WindowRecord* window = open_window(label);
    if (auto text = failure(FakeOp::Emit)) {
      result = fail(*text);
    } else if (!window) {
      result = fail("no window labelled " + label);
    } else {
      window->events.emplace_back(event, payload);
    }
    record("emit:" + label + (result ? "" : "!"));
  }
  changed();
  return result;
}

Status FakeShell::create_tray(const shell::TrayIcon& icon,
                              std::function<void(const std::string& item_id)> on_menu,
                              std::function<void(const shell::TrayIconEvent& event)> on_icon) {
  Status result;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (auto text = failure(FakeOp::CreateTray)) {
      result = fail(*text);
    } else if (trays_.count(icon.id)) {
      result = fail("a tray icon " + icon.id + " already exists");
    } else {
      trays_[icon.id] = TrayRecord{icon, {icon}};
      tray_handlers_[icon.id] = TrayHandlers{std::move(on_menu), std::move(on_icon)};
      ++tray_creations_;
    }
    tray_calls_.push_back("create:" + icon.id + (result ? "" : "!"));
  }
  changed();
  return result;
}

bool FakeShell::has_tray(const std::string& id) {
  std::lock_guard<std::mutex> guard(lock_);
  return trays_.count(id) != 0;
}

Status FakeShell::tray_change(const char* what, const std::string& id,
                              const std::function<void(shell::TrayIcon&)>& change) {
  Status result;
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = trays_.find(id);
    if (it == trays_.end()) {
      result = fail("no tray icon " + id);
    } else {
      change(it->second.icon);
      it->second.history.push_back(it->second.icon);
    }
    tray_calls_.push_back(std::string(what) + ":" + id + (result ? "" : "!"));
    hook = after_tray_change_;
  }
  changed();
  if (hook) hook(what);
  return result;
}

Status FakeShell::set_tray_state(const std::string& id, const shell::TrayState& state) {
  return tray_change("state", id, [&](shell::TrayIcon& icon) {
    icon.image = state.image;
    icon.is_template = state.is_template;
    icon.tooltip = state.tooltip;
    if (state.menu) icon.menu = *state.menu;
  });
}

Status FakeShell::notify(const std::string& title, const std::string& body) {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> guard(lock_);
    hook = on_notify_;
  }
  if (hook) hook();
  Status result;
  {
    // Every attempt is recorded, shown or not: the program cannot tell either.
    std::lock_guard<std::mutex> guard(lock_);
    notifications_.push_back({title, body});
    if (auto text = failure(FakeOp::Notify)) result = fail(*text);
  }
  changed();
  return result;
}

Result<bool> FakeShell::autostart_is_enabled() {
  std::lock_guard<std::mutex> guard(lock_);
  if (auto text = failure(FakeOp::AutostartQuery)) return fail(*text);
  return autostart_;
}

Status FakeShell::autostart_enable() {
  Status result;
  {
    std::lock_guard<std::mutex> guard(lock_);
    ++autostart_enables_;
    if (auto text = failure(FakeOp::AutostartEnable)) {
      result = fail(*text);
    } else {
      autostart_ = true;
    }
  }
  changed();
  return result;
}

Status FakeShell::autostart_disable() {
  Status result;
  {
    std::lock_guard<std::mutex> guard(lock_);
    ++autostart_disables_;
    if (auto text = failure(FakeOp::AutostartDisable)) {
      result = fail(*text);
    } else {
      autostart_ = false;
    }
  }
  changed();
  return result;
}

Status FakeShell::open_url(const std::string& url, const std::string& activation_token) {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> guard(lock_);
    hook = on_open_url_;
  }
  if (hook) hook();
  Status result;
  {
    std::lock_guard<std::mutex> guard(lock_);
    urls_.push_back(url);
    url_tokens_.push_back(activation_token);
    if (auto text = failure(FakeOp::OpenUrl)) result = fail(*text);
  }
  changed();
  return result;
}

Result<std::optional<std::string>> FakeShell::pick_folder(const std::optional<std::string>& start,
                                                          const std::string& parent_label) {
  Result<std::optional<std::string>> answer = std::optional<std::string>();
  {
    std::lock_guard<std::mutex> guard(lock_);
    pick_calls_.push_back({start, parent_label});
    if (auto text = failure(FakeOp::PickFolder)) {
      answer = fail(*text);
    } else if (!pick_answers_.empty()) {
      answer = std::move(pick_answers_.front());
      pick_answers_.pop_front();
    }
  }
  changed();
  return answer;
}

std::optional<std::filesystem::path> FakeShell::app_data_dir() {
  std::string identifier = identity::kIdentifier;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (app_data_dir_) return *app_data_dir_;
    if (config_ && !config_->identifier.empty()) identifier = config_->identifier;
  }
  // The same rule as the desktop backend: $XDG_DATA_HOME when absolute, else ~/.local/share.
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home && data_home[0] == '/') return std::filesystem::path(data_home) / identifier;
  auto home = files::user_home();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / identifier;
}

}  // namespace tw::test
