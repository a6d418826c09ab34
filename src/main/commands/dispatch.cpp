#include "commands/dispatch.h"

#include <array>
#include <exception>
#include <string_view>

#include "app/in_order.h"
#include "app_commands/app_commands.h"
#include "commands/agent_proxy.h"
#include "commands/blocking_pool.h"
#include "commands/cli_commands.h"
#include "commands/command_args.h"
#include "editor/editor_launcher.h"
#include "links/link_commands.h"
#include "state/poll_wake.h"

namespace tw {
namespace {

using nlohmann::json;
using ReplyPtr = std::shared_ptr<shell::Reply>;

void answer(const ReplyPtr& reply, const Result<json>& result) {
  if (result) {
    reply->resolve(*result);
  } else {
    reply->reject(result.error());
  }
}

std::string thrown_text(const std::string& name) {
  try {
    throw;
  } catch (const std::exception& error) {
    return "command " + name + " failed: " + error.what();
  } catch (...) {
    return "command " + name + " failed";
  }
}

// Starts a command whose work reads or writes the tray's own files (the settings, the autostart
// entry): off the main thread, in order with the other such work, so a change the page asks for
// after another lands after it. `after` runs once the reply is on its way.
void run_in_turn(const shell::CommandCall& call, std::function<Result<json>()> job,
                 std::function<void(const Result<json>&)> after = {}) {
  run_in_order([reply = call.reply, name = call.name, job = std::move(job),
                after = std::move(after)] {
    Result<json> result = fail("");
    try {
      result = job();
    } catch (...) {
      result = fail(thrown_text(name));
    }
    answer(reply, result);
    if (after) after(result);
  });
}

// Starts a task command: `job` runs on the blocking pool, `after` (on the same thread) applies
// the after-effect given the result and whether the job finished, then the reply goes out.
void run_task(const ReplyPtr& reply, std::function<Result<json>()> job,
              std::function<void(const Result<json>&, bool finished)> after = {}) {
  run_blocking<Result<json>>(
      std::move(job), [reply, after = std::move(after)](Result<Result<json>> ran, bool finished) {
        Result<json> result = ran ? std::move(*ran) : Result<json>(fail(ran.error()));
        if (after) {
          try {
            after(result, finished);
          } catch (...) {
            // The reply still goes out.
          }
        }
        answer(reply, result);
      });
}

void cmd_api(App& app, const shell::CommandCall& call, ApiArgs args) {
  bool writes = api_method_writes(args.method);
  run_task(
      call.reply, [args = std::move(args)] { return api_request(args); },
      [&app, writes](const Result<json>& result, bool finished) {
        if (finished && result && writes) wake_poll(app);
      });
}

void cmd_local_status(App&, const shell::CommandCall& call) {
  run_task(call.reply, []() -> Result<json> { return local_status(); });
}

void cmd_cli(App& app, const shell::CommandCall& call, CliArgs args) {
  ReplyPtr reply = call.reply;
  // The reply keeps CliOutput's key order, so it is sent from the job itself.
  run_blocking<Result<CliOutput>>(
      [list = std::move(args.args)] { return run_cli(list); },
      [&app, reply](Result<Result<CliOutput>> ran, bool finished) {
        if (finished) wake_poll(app);
        if (!ran) return reply->reject(ran.error());
        if (!*ran) return reply->reject(ran->error());
        reply->resolve_ordered(cli_output_json(**ran));
      });
}

void cmd_cli_spawn(App& app, const shell::CommandCall& call, CliArgs args) {
  Status started = cli_spawn(app, args);
  if (!started) return call.reply->reject(started.error());
  call.reply->resolve(nullptr);
}

// Task commands: the desktop may take seconds to take a link.
void cmd_open_url(App& app, const shell::CommandCall& call, OpenUrlArgs args) {
  run_task(call.reply, [&app, url = std::move(args.url), token = call.activation_token] {
    return open_url_command(app, url, token);
  });
}

void cmd_open_web_editor(App& app, const shell::CommandCall& call) {
  run_task(call.reply,
           [&app, token = call.activation_token] { return open_web_editor_command(app, token); });
}

void cmd_open_editor(App& app, const shell::CommandCall& call) {
  open_editor(app);
  call.reply->resolve(nullptr);
}

void cmd_autostart_get(App& app, const shell::CommandCall& call) {
  run_in_turn(call, [&app] { return autostart_get_command(app); });
}

void cmd_autostart_set(App& app, const shell::CommandCall& call, AutostartSetArgs args) {
  run_in_turn(call, [&app, enabled = args.enabled] { return autostart_set_command(app, enabled); });
}

void cmd_app_mode_get(App& app, const shell::CommandCall& call) {
  run_in_turn(call, [&app] { return app_mode_get_command(app); });
}

void cmd_app_mode_set(App& app, const shell::CommandCall& call, AppModeSetArgs args) {
  run_in_turn(call,
              [&app, mode = std::move(args.mode)] { return app_mode_set_command(app, mode); });
}

void cmd_editor_error(App&, const shell::CommandCall& call) {
  answer(call.reply, editor_error_command());
}

void cmd_read_log_file(App&, const shell::CommandCall& call) {
  run_task(call.reply, [] { return read_log_file_command(); });
}

// In turn, as it switches launch at login off first; the program ends once the reply is sent.
void cmd_remove_app(App& app, const shell::CommandCall& call) {
  run_in_turn(
      call, [&app] { return remove_app_command(app); },
      [&app](const Result<json>& removed) {
        // Posted after the reply, so the event loop sends the reply on its way before it ends.
        if (removed) app.shell().post_to_main([&app] { app.shell().exit(0); });
      });
}

void cmd_pick_folder(App& app, const shell::CommandCall& call, PickFolderArgs args) {
  run_task(call.reply,
           [&app, start = std::move(args.start)] { return pick_folder_command(app, start); });
}

// A row for a command without arguments.
constexpr Command plain(std::string_view name, void (*run)(App&, const shell::CommandCall&)) {
  return {name, run, nullptr, "{}"};
}

// A row for a command with arguments: the row decodes them with `Decode` and hands the record to
// `Handle`, so no handler runs for a call its decoder refuses. `sample` is JSON that decodes.
template <auto Decode, auto Handle>
constexpr Command with_args(std::string_view name, std::string_view sample) {
  return {name,
          [](App& app, const shell::CommandCall& call) {
            auto args = Decode(call.name, call.args);
            if (!args) return call.reply->reject(args.error());
            Handle(app, call, std::move(*args));
          },
          [](const std::string& command, const json& args) -> Status {
            auto decoded = Decode(command, args);
            if (!decoded) return fail(decoded.error());
            return {};
          },
          sample};
}

constexpr auto kCommands = std::to_array<Command>({
    with_args<decode_api_args, cmd_api>("api", R"({"method":"GET","path":"/api/state"})"),
    plain("local_status", cmd_local_status),
    with_args<decode_cli_args, cmd_cli>("cli", R"({"args":["status","--json"]})"),
    with_args<decode_cli_args, cmd_cli_spawn>("cli_spawn", R"({"args":["login"]})"),
    with_args<decode_open_url_args, cmd_open_url>("open_url", R"({"url":"https://example.org/"})"),
    plain("open_web_editor", cmd_open_web_editor),
    plain("open_editor", cmd_open_editor),
    plain("autostart_get", cmd_autostart_get),
    with_args<decode_autostart_set_args, cmd_autostart_set>("autostart_set", R"({"enabled":true})"),
    plain("app_mode_get", cmd_app_mode_get),
    with_args<decode_app_mode_set_args, cmd_app_mode_set>("app_mode_set", R"({"mode":"full"})"),
    plain("editor_error", cmd_editor_error),
    plain("read_log_file", cmd_read_log_file),
    plain("remove_app", cmd_remove_app),
    with_args<decode_pick_folder_args, cmd_pick_folder>("pick_folder", R"({"start":null})"),
});

}  // namespace

bool dispatch_command(App& app, shell::CommandCall& call) {
  const Command* command = nullptr;
  for (const auto& entry : kCommands) {
    if (entry.name == call.name) command = &entry;
  }
  if (!command) return false;
  if (!call.reply) return true;
  try {
    command->run(app, call);
  } catch (...) {
    call.reply->reject(thrown_text(call.name));
  }
  return true;
}

std::span<const Command> command_table() { return kCommands; }

}  // namespace tw
