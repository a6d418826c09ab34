#pragma once
// The tray's side of the window program (tarnwick-tray-window, found by program_files.h): the
// windows with our pages live in its process, started with the first window over a socket pair
// it inherits, and ended when the last window closes, so the tray never maps the web engine. A
// window process that dies, or sends anything malformed (it is ended then), counts as all its
// windows closed: answers still in flight are dropped, and the next window starts a new process.
//
// The process is held by a pidfd, watched on the main loop: no thread waits for it, and no signal
// reaches whatever takes its pid once it has been reaped. Only one window process works over the
// page's data at a time: a window opened while the last one is still ending starts its process
// once that one has gone (it is killed 5 s after it was told to end); the window's messages wait
// on the socket meanwhile. The two exchange their build identity first, and a window program of
// another build is refused with a text that says so. At most kMaxCallsWaiting of the page's
// calls wait for their answers at once; more are refused without running anything.
// Main thread only.

#include <glib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/gtk/main_thread.h"
#include "shell/gtk/page_calls.h"
#include "shell/shell.h"
#include "window_link/folder_choice.h"
#include "window_link/frame_channel.h"

namespace tw::shell::gtk {

namespace frames = window_link::frames;
using window_link::FolderChoice;
using window_link::FrameChannel;

// The page's calls that may wait for their answers at once, per window process.
inline constexpr int kMaxCallsWaiting = 64;
// The answer to a call beyond them.
std::string too_many_calls_error();

// What the shell lends the window process; everything referenced outlives it.
struct WindowProcessHost {
  const AppConfig* config = nullptr;
  const AppHooks* hooks = nullptr;
  MainThread* main = nullptr;
  std::function<void()> on_last_closed;
  // A window could not open: its program is missing or fails to start, or its process ended
  // before its page loaded. Runs on the main thread, once per failure, after the reason is on
  // standard error.
  std::function<void(const std::string& reason)> on_open_failed;
  // A window closed itself because its page kept failing. Runs on the main thread, after the
  // reason is on standard error.
  std::function<void(const std::string& reason)> on_window_lost;
  std::filesystem::path data_dir;   // the page's stored data (local storage and the like)
  std::filesystem::path cache_dir;
  std::filesystem::path program;    // the window program
  // The window process gets our environment without these (the tray's own start-up settings).
  std::vector<std::string> environment_removed;
  // And the first one also these: the activation token of the tray's own launch.
  std::vector<std::pair<std::string, std::string>> first_start_environment;
};

class WindowProcess final {
 public:
  explicit WindowProcess(WindowProcessHost host) : host_(std::move(host)) {}
  ~WindowProcess();
  WindowProcess(const WindowProcess&) = delete;
  WindowProcess& operator=(const WindowProcess&) = delete;

  Status create(const WindowSpec& window_spec);  // fails when the label exists
  // Makes a window ready ahead of its opening (prepared_window.cpp): the window process started
  // and its page loaded unseen, so that create() of the label shows it at once. Nothing of the
  // page reaches the tray before that. Let go kPreparedKeepSeconds after the last prepare
  // unless opened; nothing when the window is open.
  Status prepare(const WindowSpec& window_spec);
  bool has(const std::string& label) const { return windows_.count(label) != 0; }
  Status eval(const std::string& label, const std::string& script);
  Status unminimize(const std::string& label);
  Status show(const std::string& label);
  Status focus(const std::string& label);
  // The next focus presents the window with this token.
  Status set_activation_token(const std::string& label, const std::string& token);
  // Delivers to the page only when it listens to `event`.
  Status emit(const std::string& label, const std::string& event,
              const nlohmann::json& payload);
  // Opens the folder dialog over the window `parent_label`; `done` runs on the main thread.
  void pick_folder(const std::optional<std::string>& start, const std::string& parent_label,
                   std::function<void(FolderChoice)> done);

  // The running window process, or -1 (for the tests).
  int pid() const;
  // A window process runs, or waits to start, with its socket open.
  bool running() const { return channel_ != nullptr; }

 private:
  struct Window {
    Listeners listeners;
  };
  struct Child;

  Status start();
  // Starts the program on the socket's other end, now that no other window process runs.
  Status spawn();
  static nlohmann::json window_fields(const WindowSpec& window_spec);
  // create() takes the prepared window; the process ending forgets it.
  void take_prepared(const std::string& label);
  void forget_prepared();
  // Not opened in time: the process ends when it shows no window.
  void let_prepared_go();
  Status to_window(const std::string& label, const char* op, std::string body = {});
  Status send(frames::Frame frame);
  Status send_opening(frames::Frame frame);
  void on_frame(frames::Frame frame);
  // The window process's first message: its build identity (or why it cannot serve).
  void on_first_frame(const frames::Frame& frame);
  void on_call(const frames::Frame& frame);
  void on_asset_request(const frames::Frame& frame);
  void on_folder(const frames::Frame& frame);
  // The window process sent something it must not: it is ended at once.
  void malformed(const std::string& why);
  // The window process is gone (`ours`: we end it) or being ended: its windows count as closed.
  void lost(bool kill_now, bool ours);
  // Ends the window process: end of file on its socket, or SIGKILL now; then SIGKILL after a
  // grace period if it is still there. With `ours`, its end is no news. Folder dialogs still
  // waiting are answered.
  void end_process(bool kill_now, bool ours = true);
  // Says why a window could not open, once: on standard error and to the host.
  void open_failed(const std::string& reason);

  WindowProcessHost host_;
  std::shared_ptr<FrameChannel> channel_;
  std::shared_ptr<Child> child_;
  std::shared_ptr<Child> ending_;  // the one before, told to end: the next starts once it has gone
  int waiting_socket_ = -1;        // the next one's end of its socket, until it starts
  std::map<std::string, Window> windows_;
  std::map<std::int64_t, std::function<void(FolderChoice)>> picks_;
  std::int64_t next_pick_ = 1;
  bool started_once_ = false;
  std::optional<std::string> prepared_;  // the label of the window made ready, not opened
  guint prepared_timer_ = 0;
};

// How long a window made ready waits to be opened.
inline constexpr guint kPreparedKeepSeconds = 20;

}  // namespace tw::shell::gtk
