#pragma once
// The window process's side of its socket to the tray: the tray's window operations carried out
// on the web views, and what the views need from the tray (our files, answers to the page's
// calls) asked for over the same socket. Runs the main loop until the tray goes away.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "asset_scheme.h"
#include "bridge_scheme.h"
#include "web_sandbox.h"
#include "window_link/frame_channel.h"
#include "windows.h"

namespace tw::window_program {

namespace frames = window_link::frames;
using window_link::FrameChannel;

class WindowServer {
 public:
  // `without_gl`: the choice of rendering.h; `sandbox` decides whether the web processes run in
  // the engine's sandbox, and outlives the server.
  WindowServer(bool without_gl, SandboxTrial& sandbox);
  ~WindowServer();
  WindowServer(const WindowServer&) = delete;
  WindowServer& operator=(const WindowServer&) = delete;

  // Serves the tray on the socket `fd` until end of file (0) or a malformed message (1).
  int serve(int fd);
  // The desktop's light or dark is known (or no longer waited for): windows may show.
  void appearance_known();

 private:
  void on_frame(frames::Frame frame);
  void hello(frames::Frame& frame);
  void create(frames::Frame& frame);
  void prepare(frames::Frame& frame);
  // Hands the calls a prepared window's page made to the tray, now that the window is open.
  void send_held_calls(const std::string& label);
  // One call of a page to the tray; `request` (a reference of ours) waits for the answer.
  void send_call(WebKitURISchemeRequest* request, const std::string& label,
                 const std::string& name, std::string body);
  void answer_asset(frames::Frame& frame);
  void answer_call(frames::Frame& frame);
  void pick_folder(frames::Frame& frame);
  void on_window_closed(const std::string& label, const std::string& reason);
  void start_context();
  void drop_context();
  void close_everything();
  void send(frames::Frame frame);
  void stop(int code, const std::string& why);

  bool without_gl_;
  SandboxTrial& sandbox_;
  std::shared_ptr<FrameChannel> channel_;
  GMainLoop* loop_ = nullptr;
  int exit_code_ = 0;
  bool greeted_ = false;
  std::string policy_;
  std::string data_dir_;
  std::string cache_dir_;
  std::set<std::string> link_calls_;  // the page's calls that hand a link to the desktop
  Windows windows_;
  AssetScheme assets_;
  BridgeScheme bridge_;
  WebKitWebContext* context_ = nullptr;
  WebKitSettings* settings_ = nullptr;
  std::int64_t next_id_ = 1;
  std::map<std::int64_t, std::function<void(std::optional<window_link::Asset>)>>
      assets_waiting_;
  std::map<std::int64_t, WebKitURISchemeRequest*> calls_waiting_;
  // Calls of prepared windows' pages, in order, until their window opens.
  struct HeldCall {
    WebKitURISchemeRequest* request;
    std::string label;
    std::string name;
    std::string body;
  };
  std::vector<HeldCall> calls_held_;
};

}  // namespace tw::window_program
