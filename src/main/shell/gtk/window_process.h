#pragma once
// The tray's side of the window process: WebViews whose windows live in tarnwick-tray-window,
// started with the first window over a socket pair it inherits, and ended when the last window
// closes. A window process that dies, or sends anything malformed (it is ended then), counts as
// all its windows closed: answers still in flight are dropped, and the next window starts a new
// process. Main thread only, like every WebViews.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "shell/gtk/frame_channel.h"
#include "shell/gtk/page_calls.h"
#include "shell/gtk/web_views.h"

namespace tw::shell::gtk {

class WindowProcess final : public WebViews {
 public:
  explicit WindowProcess(WebViewHost host) : host_(std::move(host)) {}
  ~WindowProcess() override;
  WindowProcess(const WindowProcess&) = delete;
  WindowProcess& operator=(const WindowProcess&) = delete;

  Status create(const WindowSpec& window_spec) override;
  bool has(const std::string& label) const override { return windows_.count(label) != 0; }
  Status eval(const std::string& label, const std::string& script) override;
  Status unminimize(const std::string& label) override;
  Status show(const std::string& label) override;
  Status focus(const std::string& label) override;
  Status set_activation_token(const std::string& label, const std::string& token) override;
  Status emit(const std::string& label, const std::string& event,
              const nlohmann::json& payload) override;
  void pick_folder(const std::optional<std::string>& start, const std::string& parent_label,
                   std::function<void(FolderChoice)> done) override;

  // The running window process, or -1 (for the tests).
  int pid() const;

 private:
  struct Window {
    Listeners listeners;
  };
  struct Child;

  Status start();
  Status to_window(const std::string& label, const char* op, std::string body = {});
  Status send(const frames::Frame& frame);
  Status send_opening(const frames::Frame& frame);
  void on_frame(frames::Frame frame);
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

  WebViewHost host_;
  std::shared_ptr<FrameChannel> channel_;
  std::shared_ptr<Child> child_;
  std::map<std::string, Window> windows_;
  std::map<std::int64_t, std::function<void(FolderChoice)>> picks_;
  std::int64_t next_pick_ = 1;
  bool started_once_ = false;
};

}  // namespace tw::shell::gtk
