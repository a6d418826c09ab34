#include "shell/gtk/gtk_shell.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "shell/gtk/launch_context.h"
#include "shell/gtk/program_files.h"
#include "shell/gtk/program_restart.h"
#include "shell/gtk/xdg_paths.h"
#include "window_link/build_identity.h"
#include "window_link/program_identity.h"

namespace tw::shell::gtk {

namespace {

sigset_t end_signals() {
  sigset_t ends;
  sigemptyset(&ends);
  sigaddset(&ends, SIGTERM);
  sigaddset(&ends, SIGINT);
  return ends;
}

Error stopped() { return fail("the window system has stopped"); }

// Window calls before the first window start nothing: there is no window to act on.
Error no_window(const std::string& label) { return fail("no window labelled " + label); }

std::string current_folder() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

// The variables a launch's activation token comes in, Wayland's first.
constexpr const char* kActivationTokenVariables[] = {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"};

// The one notice of a tray whose program has been removed while it ran, for every window asked.
constexpr const char* kRemovedTitle = "Tarnwick has been removed";
constexpr const char* kRemovedBody =
    "Its window can no longer open. Quit Tarnwick from its menu, which also stops the agent.";

// A restart waits for the window's activation token and focus, which the core asks for right
// after creating it; this long at most, should they not come.
constexpr guint kRestartWaitSeconds = 2;

// The variable a launch's activation token goes in on this display.
const char* activation_token_variable() {
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) return "XDG_ACTIVATION_TOKEN";
#endif
  return "DESKTOP_STARTUP_ID";
}

}  // namespace

GtkShell::GtkShell(std::filesystem::path window_program)
    : window_program_(std::move(window_program)) {
  // GDK checks for GL when it opens the display, which maps the GL driver and its shader compiler
  // (tens of MiB resident) into the tray for its whole life; the tray draws nothing with GL (the
  // windows draw in a process of their own, which decides for itself). Set here, before any
  // thread reads the environment; a value of the user's own is kept.
  if (std::getenv("GDK_GL") == nullptr) gl_probe_skipped_ = ::setenv("GDK_GL", "disable", 0) == 0;
  // Only the tray's own window program is its program's: a test's shell names another.
  if (window_program_.empty()) program_file_ = running_program_file();
  restart_window_ = take_restart_window();
}

GtkShell::~GtkShell() = default;

void hold_end_signals() {
  sigset_t ends = end_signals();
  pthread_sigmask(SIG_BLOCK, &ends, nullptr);
}

Result<int> GtkShell::run(const AppConfig& config, AppHooks hooks, std::vector<std::string> argv) {
  main_.adopt_current_thread();
  config_ = config;
  hooks_ = std::move(hooks);
  argv_ = argv;
  autostart_ = std::make_unique<AutostartEntry>(config_.identifier, config_.product_name,
                                                config_.autostart_args);
  notifier_ = std::make_unique<Notifier>(config_.product_name, config_.identifier, main_);

  // The single instance is settled first: a second launch needs no display.
  auto folder = instance_folder(config_.identifier);
  if (!folder) return fail(folder.error());
  auto claimed = InstanceGuard::claim(
      *folder, Launch{std::move(argv), current_folder(), launch_activation_token()});
  if (!claimed) return fail(claimed.error());
  RunningCopy this_copy{running_program().value_or(std::filesystem::path()).string(),
                        window_link::build_identity()};
  if (!claimed->guard) {
    // Handed over: a user who wonders why an older version answers sees which copy runs.
    std::string note = handed_over_note(claimed->answered_by, this_copy);
    if (!note.empty()) std::fprintf(stderr, "%s\n", note.c_str());
    return 0;
  }
  instance_ = std::move(claimed->guard);
  // GDK takes the launch's token out of the environment as it starts; the first window, which
  // another process shows, gets it back.
  for (const char* name : kActivationTokenVariables) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') {
      launch_token_.emplace_back(name, value);
      break;
    }
  }

  // Before the toolkit's slow start: a request to end that arrives now waits for the loop and
  // ends it with 0 as soon as it runs, instead of killing the program by the signal.
  auto on_signal = +[](gpointer self) {
    static_cast<GtkShell*>(self)->request_exit(0);
    return gboolean{G_SOURCE_CONTINUE};
  };
  g_unix_signal_add(SIGTERM, on_signal, this);
  g_unix_signal_add(SIGINT, on_signal, this);
  // Held back since main (hold_end_signals); one that came meanwhile is answered here.
  sigset_t ends = end_signals();
  pthread_sigmask(SIG_UNBLOCK, &ends, nullptr);
  // Written once a SIGTERM can no longer kill the program halfway.
  instance_->describe(this_copy).ok();

  bool display = window_link::start_gtk_as(config_.identifier);
  // GDK has read it; the programs we start (editors, browsers) must not inherit it.
  if (gl_probe_skipped_) ::unsetenv("GDK_GL");
  if (!display) return fail("cannot open the display");
  start_services();

  loop_ = g_main_loop_new(nullptr, FALSE);
  main_.post([this] { run_setup(); });
  running_ = true;
  if (!quit_before_loop_) g_main_loop_run(loop_);
  running_ = false;
  main_.stop();
  return exit_code_;
}

void GtkShell::start_services() {
  // The session bus, connected here once and kept: the tray icons go on the bus over it, in
  // place of the connection AppIndicator would fetch for itself (status_item.h).
  session_bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  icons_.install(config_);
  trays_.install(config_, &icons_, session_bus_);
  const std::string& app = config_.identifier;
  notifier_->set_icon(icons_.name_or_file(app, "hicolor/48x48/apps/" + app + ".png").value_or(""));
  notifier_->set_on_click([this](std::string activation_token) {
    if (hooks_.on_notification_clicked) hooks_.on_notification_clicked(std::move(activation_token));
  });
  // Before the set-up step and the menu ask whether it is on: login starts a program that is
  // there. Failing leaves the entry as it was.
  autostart_->keep_current().ok();
}

void GtkShell::run_setup() {
  Status ready = hooks_.setup ? hooks_.setup() : Status{};
  if (!ready) {
    std::fprintf(stderr, "set-up failed: %s\n", ready.error().c_str());
    std::fflush(stderr);
    end_loop(1);
    return;
  }
  // Later launches are answered only now, so none reaches a program that is not set up.
  instance_->listen([this](Launch launch) {
    if (running_ && hooks_.on_second_instance) {
      hooks_.on_second_instance(std::move(launch.argv), std::move(launch.cwd),
                                std::move(launch.activation_token));
    }
  });
  open_restart_window();
}

void GtkShell::open_restart_window() {
  auto window = std::exchange(restart_window_, std::nullopt);
  if (!window) return;
  if (create_window(*window)) focus(window->label).ok();
}

bool GtkShell::may_start_window_program(const WindowSpec& window_spec, Status& answer) {
  if (!program_file_ || (window_process_ && window_process_->running())) return true;
  switch (program_on_disk(*program_file_)) {
    case ProgramOnDisk::Same:
      return true;
    case ProgramOnDisk::Replaced:
      // The window program on disk is the new build's: the new tray opens the window.
      if (restarting_) {
        answer = fail("a window labelled " + window_spec.label + " already exists");
        return false;
      }
      restarting_ = window_spec;
      g_timeout_add_seconds(kRestartWaitSeconds, [](gpointer self) {
        static_cast<GtkShell*>(self)->restart_now();
        return gboolean{G_SOURCE_REMOVE};
      }, this);
      answer = {};
      return false;
    case ProgramOnDisk::Removed:
      std::fprintf(stderr, "the window could not open: %s\n", kRemovedTitle);
      std::fflush(stderr);
      notify(kRemovedTitle, kRemovedBody).ok();
      answer = fail(kRemovedTitle);
      return false;
  }
  return true;
}

void GtkShell::restart_now() {
  if (!restarting_) return;
  WindowSpec window = *std::exchange(restarting_, std::nullopt);
  // Later launches wait for the lock, which the new tray takes once this one has ended.
  instance_->stop_listening();
  Status started = start_restarted(program_file_->path, argv_, config_.autostart_args, window,
                                   std::exchange(restart_token_, std::string()),
                                   activation_token_variable());
  if (started) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
  }
  instance_->listen_again().ok();
  std::string reason = "cannot restart as the new version at " + program_file_->path.string() +
                       ": " + started.error();
  std::fprintf(stderr, "the window could not open: %s\n", reason.c_str());
  std::fflush(stderr);
  tell_window_failed(reason);
}

void GtkShell::request_exit(std::optional<int> code) {
  ExitRequest request{code, false};
  if (hooks_.on_exit_requested) hooks_.on_exit_requested(request);
  if (request.refused) return;
  end_loop(code.value_or(0));
}

void GtkShell::end_loop(int code) {
  exit_code_ = code;
  if (loop_ != nullptr && g_main_loop_is_running(loop_)) {
    g_main_loop_quit(loop_);
  } else {
    quit_before_loop_ = true;
  }
}

void GtkShell::exit(int code) {
  if (main_.on_main()) {
    request_exit(code);
  } else {
    main_.post([this, code] { request_exit(code); });
  }
}

void GtkShell::post_to_main(std::function<void()> task) { main_.post(std::move(task)); }

Status GtkShell::on_main(std::function<Status()> task) {
  return main_.call<Status>(std::move(task), stopped());
}

Result<WindowProcess*> GtkShell::window_process() {
  if (window_process_) return window_process_.get();
  if (!running_) return fail("the window system is not running");
  WindowProcessHost host;
  host.config = &config_;
  host.hooks = &hooks_;
  host.main = &main_;
  host.on_last_closed = [this] { request_exit(std::nullopt); };
  host.on_open_failed = [this](const std::string& reason) { tell_window_failed(reason); };
  host.on_window_lost = [this](const std::string& reason) {
    notify(config_.product_name + " closed its window", reason).ok();
  };
  if (auto data = app_data_dir()) host.data_dir = *data / "web";
  if (auto cache = cache_home(); cache && !config_.identifier.empty()) {
    host.cache_dir = *cache / config_.identifier / "web";
  }
  if (host.data_dir.empty() || host.cache_dir.empty()) {
    return fail("no home folder for the window's data");
  }
  if (window_program_.empty()) {
    auto program = running_window_program();
    if (!program) return fail(program.error());
    host.program = *program;
  } else {
    host.program = window_program_;
  }
  // Our own start-up settings are not the window's: it makes its own choice about GL.
  if (gl_probe_skipped_) host.environment_removed.push_back("GDK_GL");
  for (const char* name : kActivationTokenVariables) host.environment_removed.push_back(name);
  host.first_start_environment = launch_token_;
  window_process_ = std::make_unique<WindowProcess>(std::move(host));
  return window_process_.get();
}

Status GtkShell::create_window(const WindowSpec& window_spec) {
  return on_main([&]() -> Status {
    if (Status answer; !may_start_window_program(window_spec, answer)) return answer;
    auto process = window_process();
    if (!process) {
      std::fprintf(stderr, "the window could not open: %s\n", process.error().c_str());
      std::fflush(stderr);
      tell_window_failed(process.error());
      return fail(process.error());
    }
    return (*process)->create(window_spec);
  });
}

// Nothing is told when it fails: nobody asked for a window yet, and it is made when it opens.
Status GtkShell::prepare_window(const WindowSpec& window_spec) {
  return on_main([&]() -> Status {
    // A program replaced or removed on disk is no window program of ours: the window asked for
    // later restarts the tray or says it was removed.
    bool process_running = window_process_ && window_process_->running();
    if (program_file_ && !process_running &&
        program_on_disk(*program_file_) != ProgramOnDisk::Same) {
      return fail("the program on disk is no longer this one");
    }
    auto process = window_process();
    if (!process) return fail(process.error());
    return (*process)->prepare(window_spec);
  });
}

// The core drops a window that cannot open; the user still learns why.
void GtkShell::tell_window_failed(const std::string& reason) {
  notify(config_.product_name + " could not open its window", reason).ok();
}

// A window asked for while the program restarts: the new tray shows it, with the token given.
bool GtkShell::restarting(const std::string& label) const {
  return restarting_ && restarting_->label == label;
}

bool GtkShell::has_window(const std::string& label) {
  return main_.call<bool>(
      [&] { return restarting(label) || (window_process_ && window_process_->has(label)); }, false);
}

Status GtkShell::eval_script(const std::string& label, const std::string& script) {
  return on_main([&]() -> Status {
    if (restarting(label)) return {};
    return window_process_ ? window_process_->eval(label, script) : no_window(label);
  });
}

Status GtkShell::unminimize(const std::string& label) {
  return on_main([&]() -> Status {
    if (restarting(label)) return {};
    return window_process_ ? window_process_->unminimize(label) : no_window(label);
  });
}

Status GtkShell::show(const std::string& label) {
  return on_main([&]() -> Status {
    if (restarting(label)) return {};
    return window_process_ ? window_process_->show(label) : no_window(label);
  });
}

// The core presents a new window last: the restart goes ahead then.
Status GtkShell::focus(const std::string& label) {
  return on_main([&]() -> Status {
    if (restarting(label)) {
      restart_now();
      return {};
    }
    return window_process_ ? window_process_->focus(label) : no_window(label);
  });
}

Status GtkShell::set_activation_token(const std::string& label, const std::string& token) {
  return on_main([&]() -> Status {
    if (restarting(label)) {
      restart_token_ = token;
      return {};
    }
    return window_process_ ? window_process_->set_activation_token(label, token) : no_window(label);
  });
}

Status GtkShell::emit(const std::string& label, const std::string& event,
                      const nlohmann::json& payload) {
  return on_main([&] {
    return window_process_ ? window_process_->emit(label, event, payload) : no_window(label);
  });
}

Status GtkShell::create_tray(const TrayIcon& icon,
                             std::function<void(const std::string& item_id)> on_menu,
                             std::function<void(const TrayIconEvent& event)> on_icon) {
  return on_main([&]() -> Status {
    Status made = trays_.create(icon, std::move(on_menu), std::move(on_icon));
    // Where the desktop has nowhere to show the icon, say once how to reach the program.
    if (made) {
      tray_area_.start([this] {
        notify(config_.product_name + " is running \u2014 open it from your applications", "").ok();
      });
    }
    return made;
  });
}

bool GtkShell::has_tray(const std::string& id) {
  return main_.call<bool>([&] { return trays_.has(id); }, false);
}

Status GtkShell::set_tray_state(const std::string& id, const TrayState& state) {
  // One trip to the main thread: nothing of another redraw runs between the attributes.
  return on_main([&] { return trays_.set_state(id, state); });
}

Status GtkShell::notify(const std::string& title, const std::string& body) {
  if (!notifier_) return fail("notifications are not ready");
  return notifier_->notify(title, body);
}

Result<bool> GtkShell::autostart_is_enabled() {
  if (!autostart_) return fail("launch at login is not ready");
  return autostart_->is_enabled();
}

Status GtkShell::autostart_enable() {
  if (!autostart_) return fail("launch at login is not ready");
  return autostart_->enable();
}

Status GtkShell::autostart_disable() {
  if (!autostart_) return fail("launch at login is not ready");
  return autostart_->disable();
}

Status GtkShell::open_url(const std::string& url, const std::string& activation_token) {
  if (main_.on_main()) return fail("a link cannot be opened from the main thread");
  // GIO picks the desktop's handler for the scheme and starts it directly, never through a shell.
  // Asynchronously, on the main loop: a portal, or a browser that D-Bus starts first, may take
  // seconds to take the link, while the main thread also runs the icon, its menu and every page
  // call. The launch context carries a startup id (X11) or an activation token (Wayland), the
  // click's when the window program made one, so focus-stealing prevention lets the browser's
  // window come forward.
  using Finish = std::function<void(Status)>;
  return main_.await<Status>(
      [url, activation_token](Finish done) {
        GAppLaunchContext* context = link_launch_context(activation_token);
        auto on_launched = +[](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Finish> finish(static_cast<Finish*>(data));
          GError* error = nullptr;
          if (g_app_info_launch_default_for_uri_finish(result, &error)) return (*finish)({});
          std::string text = error != nullptr ? error->message : "no application opens this link";
          if (error != nullptr) g_error_free(error);
          (*finish)(fail(text));
        };
        g_app_info_launch_default_for_uri_async(url.c_str(), context, nullptr, on_launched,
                                                new Finish(std::move(done)));
        if (context != nullptr) g_object_unref(context);
      },
      Status(stopped()));
}

Result<std::optional<std::string>> GtkShell::pick_folder(const std::optional<std::string>& start,
                                                         const std::string& parent_label) {
  if (main_.on_main()) return fail("the folder dialog cannot wait on the main thread");
  // The dialog opens in the window process, over the window: a window of another process cannot
  // be a parent here.
  return main_.await<FolderChoice>(
      [this, start, parent_label](std::function<void(FolderChoice)> done) {
        if (!window_process_) return done(FolderChoice(no_window(parent_label)));
        window_process_->pick_folder(start, parent_label, std::move(done));
      },
      FolderChoice(stopped()));
}

std::optional<std::filesystem::path> GtkShell::app_data_dir() {
  auto base = data_home();
  if (!base || config_.identifier.empty()) return std::nullopt;  // none before run()
  return *base / config_.identifier;
}

}  // namespace tw::shell::gtk
