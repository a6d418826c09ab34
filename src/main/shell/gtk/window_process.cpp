#include "shell/gtk/window_process.h"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <atomic>
#include <cstring>

#include "commands/blocking_pool.h"
#include "proc/child_process.h"
#include "shell/gtk/test_log.h"
#include "window_link/build_identity.h"
#include "window_link/window_protocol.h"

namespace tw::shell::gtk {

namespace wp = window_link::protocol;
using frames::Frame;
using nlohmann::json;

namespace {

// A window process told to end that has not after this long is killed.
constexpr guint kEndGraceSeconds = 5;
// Call arguments up to this size are parsed on the main thread, in well under a millisecond.
constexpr std::size_t kArgumentsParsedHere = 64 * 1024;

Error no_window(const std::string& label) { return fail("no window labelled " + label); }

void report_open_failure(const std::string& reason,
                         const std::function<void(const std::string&)>& on_open_failed) {
  std::fprintf(stderr, "the window could not open: %s\n", reason.c_str());
  std::fflush(stderr);
  if (on_open_failed) on_open_failed(reason);
}

std::string encode(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string too_many_calls_error() {
  return "too many calls at once: " + std::to_string(kMaxCallsWaiting) +
         " are already waiting for their answers";
}

// One call of the page counted while it waits for its answer, released when it is answered (or
// when nothing can answer it any more).
class CallSlot {
 public:
  explicit CallSlot(std::shared_ptr<std::atomic<int>> waiting) : waiting_(std::move(waiting)) {
    ++*waiting_;
  }
  ~CallSlot() { release(); }
  CallSlot(const CallSlot&) = delete;
  CallSlot& operator=(const CallSlot&) = delete;
  void release() {
    if (!released_.exchange(true)) --*waiting_;
  }

 private:
  std::shared_ptr<std::atomic<int>> waiting_;
  std::atomic<bool> released_{false};
};

// The started program, held by its pidfd and reaped on the main loop when that turns readable.
struct WindowProcess::Child {
  ~Child() {
    if (handle >= 0) ::close(handle);
  }
  pid_t pid = -1;       // -1 until it starts
  int handle = -1;      // its pidfd
  bool reaped = false;
  bool ending = false;  // we ended it: no message when it goes
  bool greeted = false; // its build identity came, and is ours
  bool loaded = false;  // a page of it has loaded
  // A window of it was asked for; one only made ready ends unremarked.
  bool opened = false;
  std::weak_ptr<FrameChannel> channel;  // its socket while open
  // The page's calls waiting for their answers; the answers hold it, so it outlives the child.
  std::shared_ptr<std::atomic<int>> calls_waiting = std::make_shared<std::atomic<int>>(0);
  // How its end is told (set when it starts), and the next window process that waits for it.
  std::function<void(Child& child, proc::ExitStatus status)> ended;
  std::function<void()> when_gone;

  void kill_now() {
    ending = true;
    if (handle >= 0 && !reaped) proc::signal_child(handle, SIGKILL);
  }
};

WindowProcess::~WindowProcess() {
  end_process(false);
  if (ending_) ending_->when_gone = nullptr;
}

int WindowProcess::pid() const { return child_ ? child_->pid : -1; }

Status WindowProcess::start() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return fail(std::string("cannot start the window: ") + std::strerror(errno));
  }
  auto child = std::make_shared<Child>();
  child_ = child;
  waiting_socket_ = pair[1];

  FrameChannel::Handlers handlers;
  handlers.on_frame = [this](Frame frame) { on_frame(std::move(frame)); };
  handlers.on_end = [this](const std::string& why, bool malformed) {
    if (malformed) return this->malformed(why);
    lost(false, false);  // it closed its end: how it ended comes from its exit status
  };
  channel_ = FrameChannel::open(pair[0], {wp::kMaxBridgeBody, wp::kMaxTrayBody},
                                std::move(handlers));
  child->channel = channel_;

  // The messages wait on the socket until the program reads them.
  const AppConfig& config = *host_.config;
  std::string icon(config.window_icon_rgba.begin(), config.window_icon_rgba.end());
  Status greeted = send(frames::make(wp::op::kHello,
                                     {{"build", window_link::build_identity()},
                                      {"content_security_policy", config.content_security_policy},
                                      {"data_dir", host_.data_dir.string()},
                                      {"cache_dir", host_.cache_dir.string()},
                                      {"icon_size", config.window_icon_size},
                                      {"icon_name", config.identifier},
                                      {"page_ground_light", config.page_ground_light},
                                      {"page_ground_dark", config.page_ground_dark},
                                      {"link_calls", config.link_commands}},
                                     std::move(icon)));
  if (!greeted) return greeted;
  if (ending_ && !ending_->reaped) {
    ending_->when_gone = [this] {
      ending_.reset();
      if (Status started = spawn(); !started) {
        lost(true, true);
        open_failed(started.error());
      }
    };
    return {};
  }
  ending_.reset();
  return spawn();
}

Status WindowProcess::spawn() {
  int socket = std::exchange(waiting_socket_, -1);
  proc::SpawnSpec launch;
  launch.program = host_.program;
  // Its program name and class, set before its GTK starts.
  launch.arguments = {host_.config->identifier};
  // The activation token of our own launch belongs to the first window it shows.
  launch.environment = proc::environment_with(
      started_once_ ? std::vector<std::pair<std::string, std::string>>{}
                    : host_.first_start_environment,
      host_.environment_removed);
  launch.stdin_mode = proc::Stdio::Null;
  launch.stdout_mode = proc::Stdio::Inherit;
  launch.stderr_mode = proc::Stdio::Inherit;
  launch.pass_fd = socket;
  auto spawned = proc::spawn(launch);
  ::close(socket);
  if (!spawned) {
    return fail("cannot start the window program " + host_.program.string() + ": " +
                spawned.error());
  }
  started_once_ = true;
  auto handle = proc::open_child_handle(spawned->pid);
  if (!handle) {
    // Not reaped yet, so the pid is still its own.
    ::kill(spawned->pid, SIGKILL);
    proc::wait_for_exit(spawned->pid);
    return fail("cannot watch the window program " + host_.program.string() + ": " +
                handle.error());
  }
  Child& child = *child_;
  child.pid = spawned->pid;
  child.handle = *handle;
  // Told on the main thread, where it is known whether a page had loaded. Holds nothing of this
  // object, which may be gone by then.
  child.ended = [on_open_failed = host_.on_open_failed](Child& ended, proc::ExitStatus status) {
    // What it sent before it ended counts first: a reason of its own, or a page that loaded.
    if (auto channel = ended.channel.lock(); channel && !channel->ended()) channel->drain();
    if (ended.ending) return;
    if (!ended.opened) return;
    std::string how = status.exited ? "ended with status " + std::to_string(status.code)
                                    : "ended by signal " + std::to_string(status.signal);
    if (!ended.loaded) {
      return report_open_failure("the window process " + how + " before its page loaded",
                                 on_open_failed);
    }
    if (!(status.exited && status.code == 0)) std::fprintf(stderr, "the window process %s\n", how.c_str());
  };
  g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, child.handle, G_IO_IN,
      [](gint, GIOCondition, gpointer data) -> gboolean {
        std::shared_ptr<Child> ended = *static_cast<std::shared_ptr<Child>*>(data);
        auto status = proc::try_reap_handle(ended->handle);
        if (!status) return G_SOURCE_CONTINUE;
        ended->reaped = true;
        if (ended->ended) ended->ended(*ended, *status);
        if (auto next = std::move(ended->when_gone)) next();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Child>(child_),
      [](gpointer data) { delete static_cast<std::shared_ptr<Child>*>(data); });
  return {};
}

Status WindowProcess::send(Frame frame) {
  if (!channel_) return fail("the window has closed");
  return channel_->send(std::move(frame));
}

// A window process that ended before these frames reached it is no failure to send: its end
// comes through the channel and its exit status, which says why the window could not open.
Status WindowProcess::send_opening(Frame frame) {
  Status sent = send(std::move(frame));
  if (!sent && channel_ && channel_->peer_gone()) return {};
  return sent;
}

Status WindowProcess::create(const WindowSpec& window_spec) {
  if (windows_.count(window_spec.label) != 0) {
    return fail("a window labelled " + window_spec.label + " already exists");
  }
  take_prepared(window_spec.label);
  if (!channel_) {
    if (Status started = start(); !started) {
      end_process(true);
      open_failed(started.error());
      return started;
    }
  }
  child_->opened = true;
  Status sent = send_opening(frames::make(wp::op::kCreate, window_fields(window_spec)));
  if (!sent) return sent;
  windows_[window_spec.label] = Window{};
  return {};
}

json WindowProcess::window_fields(const WindowSpec& window_spec) {
  return {{"label", window_spec.label},           {"url", window_spec.url},
          {"title", window_spec.title},           {"width", window_spec.width},
          {"height", window_spec.height},         {"min_width", window_spec.min_width},
          {"min_height", window_spec.min_height}};
}

Status WindowProcess::to_window(const std::string& label, const char* op, std::string body) {
  if (windows_.count(label) == 0) return no_window(label);
  return send(frames::make(op, {{"label", label}}, std::move(body)));
}

Status WindowProcess::eval(const std::string& label, const std::string& script) {
  return to_window(label, wp::op::kEval, script);
}

Status WindowProcess::unminimize(const std::string& label) {
  return to_window(label, wp::op::kUnminimize);
}

Status WindowProcess::show(const std::string& label) { return to_window(label, wp::op::kShow); }

Status WindowProcess::focus(const std::string& label) { return to_window(label, wp::op::kFocus); }

Status WindowProcess::set_activation_token(const std::string& label, const std::string& token) {
  return to_window(label, wp::op::kActivationToken, token);
}

Status WindowProcess::emit(const std::string& label, const std::string& event,
                           const json& payload) {
  auto window = windows_.find(label);
  if (window == windows_.end()) return no_window(label);
  bool listened = false;
  for (const auto& [id, name] : window->second.listeners) listened = listened || name == event;
  if (!listened) return {};
  return to_window(label, wp::op::kEval, event_script(event, payload));
}

void WindowProcess::pick_folder(const std::optional<std::string>& start,
                                const std::string& parent_label,
                                std::function<void(FolderChoice)> done) {
  if (windows_.count(parent_label) == 0) return done(FolderChoice(no_window(parent_label)));
  std::int64_t id = next_pick_++;
  json fields = {{"id", id}, {"label", parent_label}};
  if (start) fields["start"] = *start;
  picks_[id] = std::move(done);
  if (Status sent = send(frames::make(wp::op::kPickFolder, std::move(fields))); !sent) {
    auto answer = std::move(picks_[id]);
    picks_.erase(id);
    answer(FolderChoice(fail(sent.error())));
  }
}

void WindowProcess::on_first_frame(const Frame& frame) {
  const std::string op = frame.op();
  if (op == wp::op::kFailed) {
    lost(false, true);
    return open_failed(frame.body);
  }
  const std::string ours = window_link::build_identity();
  auto theirs = op == wp::op::kHello ? frame.text("build") : std::nullopt;
  if (theirs == ours) {
    child_->greeted = true;
    return;
  }
  // One that starts with anything else comes from before the builds said who they are.
  std::string program = host_.program.string();
  lost(true, true);
  open_failed(theirs ? "the window program " + program + " is from another build (" + *theirs +
                           ") than this tray (" + ours + "): quit Tarnwick and start it again"
                     : "the window program " + program + " is from an earlier build than this "
                       "tray (" + ours + "): quit Tarnwick and start it again");
}

void WindowProcess::on_frame(Frame frame) {
  if (child_ && !child_->greeted) return on_first_frame(frame);
  const std::string op = frame.op();
  if (op == wp::op::kCall) return on_call(frame);
  if (op == wp::op::kAssetRequest) return on_asset_request(frame);
  if (op == wp::op::kFolder) return on_folder(frame);
  if (op == wp::op::kPage) {
    auto label = frame.text("label");
    auto event = frame.text("event");
    if (!label || !event) return malformed("a page message without its window or event");
    auto window = windows_.find(*label);
    if (window == windows_.end()) return;  // closed meanwhile
    if (*event == "committed") {
      window->second.listeners.clear();  // a new page starts with no subscriptions
    } else if (*event == "loaded") {
      if (child_) child_->loaded = true;
      if (!test_log_path().empty()) append_line(test_log_path(), "loaded " + frame.body);
    } else if (*event == "painted") {
      if (!test_log_path().empty()) append_line(test_log_path(), "painted " + frame.body);
    } else {
      malformed("a page message with an unknown event");
    }
    return;
  }
  if (op == wp::op::kClosed) {
    auto label = frame.text("label");
    auto reason = frame.text("reason");
    if (!label) return malformed("a closed message without its window");
    if (!reason && frame.header.contains("reason")) {
      return malformed("a closed message whose reason is not text");
    }
    if (windows_.erase(*label) == 0) return;
    if (reason) {
      std::fprintf(stderr, "the window closed: %s\n", reason->c_str());
      std::fflush(stderr);
      if (host_.on_window_lost) host_.on_window_lost(*reason);
    }
    if (!windows_.empty()) return;
    end_process(false);
    if (host_.on_last_closed) host_.on_last_closed();
    return;
  }
  if (op == wp::op::kFailed) {
    bool asked = child_ && child_->opened;
    lost(false, true);
    if (asked) open_failed(frame.body);
    return;
  }
  malformed("an unknown message \"" + op + "\"");
}

void WindowProcess::on_call(const Frame& frame) {
  auto id = frame.number("id");
  auto label = frame.text("label");
  auto name = frame.text("name");
  if (!id || !label || !name) return malformed("a bridge call without its id, window or name");
  std::weak_ptr<FrameChannel> channel = channel_;
  const bool too_many = *child_->calls_waiting >= kMaxCallsWaiting;
  auto slot = std::make_shared<CallSlot>(child_->calls_waiting);
  Answer answer = [channel, slot, id = *id, command = *name](unsigned status, std::string body) {
    slot->release();
    auto open = channel.lock();
    if (!open) return;  // that window process is gone: nobody waits for the answer
    Status sent = open->send(frames::make(wp::op::kReply, {{"id", id}, {"status", status}},
                                          std::move(body)));
    if (!sent && !open->ended()) {
      open->send(frames::make(wp::op::kReply, {{"id", id}, {"status", 400}},
                              encode("the answer of " + command + " is too large"))).ok();
    }
  };
  // A page that calls without waiting for its answers is refused before anything runs.
  if (too_many) return answer(429, encode(too_many_calls_error()));
  // The window process has checked the caller; the tray holds to the same rule on its own.
  auto window = windows_.find(*label);
  if (*label != wp::kBridgeWindow || window == windows_.end()) {
    answer(403, encode("bridge calls are only allowed from our own page in window main"));
    return;
  }
  PageCall call{*label, *name, std::nullopt, frame.text("activation_token").value_or("")};
  if (frame.body.size() <= kArgumentsParsedHere) {
    call.arguments = parse_call_arguments(frame.body);
    answer_page_call(*host_.config, *host_.hooks, std::move(call), window->second.listeners,
                     std::move(answer));
    return;
  }
  // Large arguments (up to 16 MiB) take a while to parse: off the main thread, so the icon, its
  // menu and the page's other calls go on meanwhile.
  std::weak_ptr<FrameChannel> same_process = channel_;
  run_blocking<std::optional<json>>(
      [body = frame.body] { return parse_call_arguments(body); },
      [this, main = host_.main, same_process, call = std::move(call), answer = std::move(answer)](
          Result<std::optional<json>> parsed, bool) mutable {
        if (parsed) call.arguments = std::move(*parsed);
        main->post([this, same_process, call = std::move(call),
                    answer = std::move(answer)]() mutable {
          // That window process, or its window, may be gone meanwhile: nobody waits then.
          auto open = same_process.lock();
          if (!open || open != channel_) return;
          auto caller = windows_.find(call.label);
          if (caller == windows_.end()) return;
          answer_page_call(*host_.config, *host_.hooks, std::move(call), caller->second.listeners,
                           std::move(answer));
        });
      });
}

void WindowProcess::on_asset_request(const Frame& frame) {
  auto id = frame.number("id");
  if (!id) return malformed("an asset request without its id");
  std::optional<Asset> asset;
  if (host_.config->asset) asset = host_.config->asset(frame.body);
  json fields = {{"id", *id}, {"found", asset.has_value()},
                 {"media_type", asset ? asset->media_type : std::string()}};
  Status sent = send(frames::make(wp::op::kAsset, std::move(fields),
                                  asset ? std::move(asset->body) : std::string()));
  if (!sent && channel_ && !channel_->ended()) {
    send(frames::make(wp::op::kAsset, {{"id", *id}, {"found", false}, {"media_type", ""}})).ok();
  }
}

void WindowProcess::on_folder(const Frame& frame) {
  auto id = frame.number("id");
  auto chosen = frame.flag("chosen");
  if (!id || !chosen) return malformed("a folder answer without its id");
  auto pick = picks_.find(*id);
  if (pick == picks_.end()) return;
  auto done = std::move(pick->second);
  picks_.erase(pick);
  auto error = frame.text("error");
  if (error) return done(FolderChoice(fail(*error)));
  done(FolderChoice(*chosen ? std::optional<std::string>(frame.body) : std::nullopt));
}

void WindowProcess::malformed(const std::string& why) {
  std::fprintf(stderr, "the window process sent a malformed message (%s); it is ended\n",
               why.c_str());
  lost(true, true);
}

void WindowProcess::open_failed(const std::string& reason) {
  report_open_failure(reason, host_.on_open_failed);
}

void WindowProcess::lost(bool kill_now, bool ours) {
  end_process(kill_now, ours);
  bool had_windows = !windows_.empty();
  windows_.clear();
  if (had_windows && host_.on_last_closed) host_.on_last_closed();
}

void WindowProcess::end_process(bool kill_now, bool ours) {
  forget_prepared();
  if (channel_) channel_->close();  // end of file: the window process ends itself
  channel_.reset();
  if (auto child = std::exchange(child_, nullptr)) {
    if (child->pid < 0) {
      // It never started: it was waiting for the one before to go.
      if (waiting_socket_ >= 0) ::close(std::exchange(waiting_socket_, -1));
      if (ending_) ending_->when_gone = nullptr;
    } else if (kill_now) {
      child->kill_now();
    } else {
      if (ours) child->ending = true;
      g_timeout_add_seconds_full(
          G_PRIORITY_DEFAULT, kEndGraceSeconds,
          [](gpointer data) -> gboolean {
            (*static_cast<std::shared_ptr<Child>*>(data))->kill_now();
            return G_SOURCE_REMOVE;
          },
          new std::shared_ptr<Child>(child),
          [](gpointer data) { delete static_cast<std::shared_ptr<Child>*>(data); });
    }
    if (child->pid >= 0 && !child->reaped) ending_ = child;
  }
  // Folder dialogs still open were over windows that are gone.
  auto picks = std::move(picks_);
  picks_.clear();
  for (auto& [id, done] : picks) done(FolderChoice(fail("the window closed")));
}

}  // namespace tw::shell::gtk
