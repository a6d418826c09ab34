#pragma once
// DESKTOP_HELPER: the agent's desktop helper that the poll started last. Only the poll thread
// uses it; the helper is never killed and never waited for at exit.

#include <mutex>
#include <optional>
#include <sys/types.h>

namespace tw {

class DesktopHelper {
 public:
  // While the agent wants its helper: asks, without waiting, whether the last one ended, and
  // starts a new one when it has (or when none was started). A helper that cannot be started is
  // tried again at the next call.
  void keep_running();
  // The held child's process id, if any.
  std::optional<pid_t> pid();

 private:
  std::mutex lock_;
  std::optional<pid_t> child_;
};

// The process-wide slot.
DesktopHelper& desktop_helper();

}  // namespace tw
