#include "commands/cli_commands.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/utf8.h"
#include "links/cli_urls.h"
#include "proc/child_process.h"
#include "state/poll_wake.h"
#include "windows/manager_window.h"

namespace tw {
namespace {

constexpr std::size_t kReadChunk = 16384;

void close_fd(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

nlohmann::ordered_json cli_output_json(const CliOutput& output) {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["code"] = output.code;
  value["stdout"] = output.stdout_text;
  value["stderr"] = output.stderr_text;
  return value;
}

std::string cli_line_text(std::string_view bytes) {
  std::string text = utf8::lossy(bytes);
  text.resize(utf8::trim_end(text).size());
  return text;
}

void emit_to_windows(App& app, const std::string& event, const nlohmann::json& payload) {
  // The manager window is the application's only window.
  app.shell().emit(kManagerWindowLabel, event, payload).ok();
}

void pump_cli_output(App& app, int fd, const std::string& stream) {
  std::string pending;
  char buffer[kReadChunk];
  auto send_line = [&](std::string_view bytes) {
    std::string line = cli_line_text(bytes);
    remember_cli_links(line);
    emit_to_windows(app, kCliOutputEvent, {{"stream", stream}, {"line", line}});
  };
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      pending.clear();  // an unfinished line is dropped on a read error
      break;
    }
    if (got == 0) break;
    std::size_t consumed = 0;
    std::string_view chunk(buffer, static_cast<std::size_t>(got));
    for (std::size_t feed; (feed = chunk.find('\n', consumed)) != std::string_view::npos;
         consumed = feed + 1) {
      if (pending.empty()) {
        send_line(chunk.substr(consumed, feed + 1 - consumed));
      } else {
        pending.append(chunk.substr(consumed, feed + 1 - consumed));
        send_line(pending);
        pending.clear();
      }
    }
    pending.append(chunk.substr(consumed));
  }
  if (!pending.empty()) send_line(pending);
  close_fd(fd);
}

std::thread spawn_output_pump(App& app, int fd, const char* stream) {
  return std::thread([&app, fd, name = std::string(stream)] { pump_cli_output(app, fd, name); });
}

void wait_cli_exit(App& app, pid_t pid, std::thread stdout_pump, std::thread stderr_pump) {
  int code = proc::wait_for_exit(pid).code_or_minus_one();
  if (stdout_pump.joinable()) stdout_pump.join();
  if (stderr_pump.joinable()) stderr_pump.join();
  emit_to_windows(app, kCliExitEvent, {{"code", code}});
  wake_poll(app);
}

Status cli_spawn(App& app, const CliArgs& args) {
  auto command = build_cli_command(args.args);
  if (!command) return fail(command.error());
  auto child = proc::spawn(command->spawn_spec());
  if (!child) return fail(child.error());
  close_fd(child->stdin_fd);
  try {
    std::thread out = spawn_output_pump(app, child->stdout_fd, "stdout");
    std::thread err = spawn_output_pump(app, child->stderr_fd, "stderr");
    std::thread([&app, pid = child->pid, out = std::move(out), err = std::move(err)]() mutable {
      wait_cli_exit(app, pid, std::move(out), std::move(err));
    }).detach();
  } catch (const std::system_error&) {
    App::fatal("could not start a thread");
  }
  return {};
}

}  // namespace tw
