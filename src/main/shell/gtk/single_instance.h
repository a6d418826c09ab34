#pragma once
// One running instance per user and identifier, decided before the display is opened.
//
// The running instance holds an exclusive lock on `instance.lock` for its whole life and listens
// on `instance.sock`, both in a 0700 folder of the user's. A later launch that cannot take the
// lock connects, checks that the listener runs as the same user, sends its arguments and working
// folder, waits for the acknowledgement and ends. The lock dies with its process, so a socket
// file left by a crash is simply replaced. The running instance says which copy of the program it
// is in `instance.json` beside them, so a launch of another copy can tell the user which answered.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tw::shell::gtk {

struct Launch {
  std::vector<std::string> argv;
  std::string cwd;
  std::string activation_token = {};  // "" when the launch had none
};

// The largest hand-over message the running instance reads.
inline constexpr std::size_t kMaxLaunchMessage = 256 * 1024;

std::string encode_launch(const Launch& launch);
std::optional<Launch> decode_launch(std::string_view message);

// The desktop's activation token this process was started with: XDG_ACTIVATION_TOKEN (Wayland),
// else DESKTOP_STARTUP_ID (X11), else "".
std::string launch_activation_token();

// $XDG_RUNTIME_DIR/<identifier> when the runtime folder exists, else the private cache folder
// "instance"; created 0700 and checked to be a real folder owned by this user.
Result<std::filesystem::path> instance_folder(const std::string& identifier);

// Creates `path` 0700 if missing; fails unless it is a directory (not a link) owned by this user.
// Tightens the mode of one of ours that others could enter.
Status ensure_private_folder(const std::filesystem::path& path);

// $XDG_CACHE_HOME/<identifier>/<name> (default ~/.cache), both levels private folders of ours.
Result<std::filesystem::path> private_cache_folder(const std::string& identifier,
                                                   const std::string& name);

// Which copy of the program a running instance is.
struct RunningCopy {
  std::string program;  // its path
  std::string build;    // its build identity
};

class InstanceGuard;

// What claiming the instance came to.
struct Claim {
  std::unique_ptr<InstanceGuard> guard;  // this process is the running instance
  // Otherwise the launch went to the running instance: which copy it is, when it said.
  std::optional<RunningCopy> answered_by;
};

// What a launch that was handed over says on standard error: nothing when the copy that answered
// is `self`; its path and build otherwise ("" when it did not say which it is).
std::string handed_over_note(const std::optional<RunningCopy>& answered_by, const RunningCopy& self);

class InstanceGuard {
 public:
  // This process becomes the running instance (a guard), or hands `launch` to the running one.
  // Fails when the running instance cannot be reached.
  static Result<Claim> claim(const std::filesystem::path& folder, const Launch& launch);
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Tells later launches which copy this instance is.
  Status describe(const RunningCopy& copy);

  // Starts a detached thread that answers later launches, all at once, each within its own
  // deadline; each one's launch goes to `deliver`, called on that thread after the launch has
  // been acknowledged, so `deliver` must return at once.
  void listen(std::function<void(Launch)> deliver);
  // Later launches find nobody listening and wait for the lock: this instance is about to hand
  // its place to another process.
  void stop_listening();
  // Answers later launches again (after stop_listening), as listen did.
  Status listen_again();

 private:
  InstanceGuard(std::filesystem::path folder, int lock_fd, int listen_fd)
      : folder_(std::move(folder)), lock_fd_(lock_fd), listen_fd_(listen_fd) {}
  std::filesystem::path folder_;
  int lock_fd_;
  int listen_fd_;     // until the listening thread takes it
  int listening_ = -1;  // the socket that thread answers on
  std::function<void(Launch)> deliver_;
};

}  // namespace tw::shell::gtk
