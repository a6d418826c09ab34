#include "poll/desktop_helper.h"

#include "cli/agent_cli.h"
#include "proc/child_process.h"

namespace tw {
namespace {

std::optional<pid_t> start_helper() {
  auto command = build_cli_command({"desktop-helper"});
  if (!command.ok()) return std::nullopt;
  command->stdout_mode = proc::Stdio::Null;
  command->stderr_mode = proc::Stdio::Null;
  auto child = proc::spawn(command->spawn_spec());
  if (!child.ok()) return std::nullopt;
  return child->pid;
}

}  // namespace

void DesktopHelper::keep_running() {
  std::lock_guard<std::mutex> guard(lock_);
  // A query that fails counts as ended, so a lost child is replaced rather than waited on.
  if (child_ && !proc::try_reap(*child_)) return;
  // The child replaced here has ended or is not ours any more; it is never stopped.
  child_ = start_helper();
}

std::optional<pid_t> DesktopHelper::pid() {
  std::lock_guard<std::mutex> guard(lock_);
  return child_;
}

DesktopHelper& desktop_helper() {
  static DesktopHelper slot;
  return slot;
}

}  // namespace tw
