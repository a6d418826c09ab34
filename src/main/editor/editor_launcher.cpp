#include "editor/editor_launcher.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/agent_client.h"
#include "agent/agent_errors.h"
#include "app/detached.h"
#include "cli/agent_cli.h"
#include "home/agent_home.h"
#include "poll/status_poll.h"
#include "proc/child_process.h"
#include "state/poll_wake.h"
#include "windows/manager_window.h"

namespace tw {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr std::chrono::seconds kReadyDeadline{600};
constexpr std::chrono::seconds kRetryPause{2};
constexpr const char* kInstanceVariable = "TARNWICK_INSTANCE_ID";

struct EditorError {
  std::mutex lock;
  std::optional<std::string> text;
};

EditorError& editor_error_slot() {
  static auto* slot = new EditorError;  // never freed: launch threads may outlive main
  return *slot;
}

void store_editor_error(std::optional<std::string> text) {
  EditorError& slot = editor_error_slot();
  std::lock_guard<std::mutex> guard(slot.lock);
  slot.text = std::move(text);
}

// Asks the agent until it offers a program, or the failure text.
Result<json> wait_for_offer(App& app, const std::function<void(std::chrono::milliseconds)>& sleep) {
  const Clock::time_point deadline = app.clock().now() + kReadyDeadline;
  for (;;) {
    if (app.clock().now() >= deadline) return fail("The desktop editor took too long to get ready.");
    auto reply = agent_request("POST", "/api/desktop-editor", std::nullopt);
    if (!reply) {
      const std::string& text = reply.error();
      if (text == agent_error::kDaemonDown)
        return fail("Tarnwick isn't running on this computer. Start it, then try again.");
      if (!text.ends_with("Retrying\u2026")) return fail(text);
    } else if (reply->is_object() && reply->value("starting", json()) == json(true)) {
      // not ready yet
    } else if (reply->is_object() && reply->contains("command") && (*reply)["command"].is_string()) {
      return std::move(*reply);
    } else {
      return fail("unexpected answer from the agent");
    }
    sleep(kRetryPause);
  }
}

// The offered program with every link and dot resolved, when it lies inside the desktop folder.
std::optional<fs::path> contained_program(const std::string& command) {
  std::error_code error;
  fs::path folder = fs::canonical(data_dir() / "desktop", error);
  if (error) return std::nullopt;
  fs::path program = fs::canonical(fs::path(command), error);
  if (error) return std::nullopt;
  auto inside = program.begin();
  for (const auto& part : folder) {
    if (inside == program.end() || *inside != part) return std::nullopt;
    ++inside;
  }
  return program;
}

bool valid_instance_id(const json& value) {
  if (!value.is_string()) return false;
  const auto& id = value.get_ref<const std::string&>();
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

proc::SpawnSpec editor_spawn_spec(const fs::path& program, const json& offer) {
  proc::SpawnSpec launch;
  launch.program = program;  // absolute, so it is executed as it stands, never searched for
  if (auto args = offer.find("args"); args != offer.end() && args->is_array()) {
    for (const auto& arg : *args) {
      if (arg.is_string()) launch.arguments.push_back(arg.get<std::string>());
    }
  }
  json instance_id;
  if (auto env = offer.find("env"); env != offer.end() && env->is_object())
    instance_id = env->value(kInstanceVariable, json());
  // An inherited value is dropped too: the editor must not join an instance it was not given.
  if (valid_instance_id(instance_id))
    launch.environment = proc::environment_with({{kInstanceVariable, instance_id.get<std::string>()}});
  else
    launch.environment = proc::environment_with({}, {kInstanceVariable});
  launch.stdin_mode = proc::Stdio::Null;
  launch.stdout_mode = proc::Stdio::Null;
  launch.stderr_mode = proc::Stdio::Null;
  return launch;
}

Status launch(App& app, const std::function<void(std::chrono::milliseconds)>& sleep) {
  auto offer = wait_for_offer(app, sleep);
  if (!offer) return fail(offer.error());
  auto program = contained_program((*offer)["command"].get<std::string>());
  if (!program) return fail("the agent offered an unexpected program");
  auto child = proc::spawn(editor_spawn_spec(*program, *offer));
  if (!child) return fail("couldn't start the desktop editor: " + child.error());
  // Left to run; waited for only so that its end leaves no zombie behind.
  pid_t pid = child->pid;
  run_detached([pid] { proc::wait_for_exit(pid); });
  return {};
}

}  // namespace

void open_editor(App& app) {
  run_detached([&app] { launch_desktop_editor(app); });
}

void launch_desktop_editor(App& app) {
  launch_desktop_editor(app,
                        [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
}

void launch_desktop_editor(App& app,
                           const std::function<void(std::chrono::milliseconds)>& sleep) {
  if (!agent_device_id()) {
    open_manager(app, "signin");
    return;
  }
  store_editor_error(std::nullopt);
  Status started = launch(app, sleep);
  if (started) return;
  store_editor_error(started.error());
  open_manager(app, "overview");
}

void open_editor_flow(App& app) {
  switch (fetch_status().status.kind) {
    case TrayStatus::Kind::SignedOut:
      open_manager(app, "signin");
      return;
    case TrayStatus::Kind::Stopped: {
      auto run = run_cli({"daemon", "start"});
      wake_poll(app);
      if (run && run->code == 0)
        open_editor(app);
      else
        open_manager(app, "overview");
      return;
    }
    default:
      open_editor(app);
      return;
  }
}

std::optional<std::string> editor_error() {
  EditorError& slot = editor_error_slot();
  std::lock_guard<std::mutex> guard(slot.lock);
  return slot.text;
}

}  // namespace tw
