#pragma once
// Installs or refreshes the Node runtime and the agent script in the agent's home folder by
// running the built-in setup script, which ends with the agent's own `setup`.

#include <chrono>
#include <mutex>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "state/clock.h"

namespace tw {

// The service's web origin (https, no path, no trailing slash): the agent script comes from here.
inline constexpr std::string_view kServiceOrigin = TARNWICK_WEB_ORIGIN;
static_assert(kServiceOrigin.starts_with("https://") && kServiceOrigin.size() > 8 &&
                  !kServiceOrigin.ends_with("/"),
              "TARNWICK_WEB_ORIGIN must be an https origin without a trailing slash");

// The runtime is refreshed when its version stamp is older than this.
inline constexpr std::chrono::seconds kRuntimeRefreshPeriod{604800};
// After a failed run, calls return "cli-missing" for this long without running.
inline constexpr std::chrono::seconds kSetupBackOff{60};

// The built-in setup script (setup_script.sh), run as /bin/sh -c SETUP_SCRIPT; never read from
// disk. Downloads go over https only, redirects included. TARNWICK_NODE_DIST, when set, replaces
// the Node distribution's base URL (tests point it elsewhere; the https rule still holds).
extern const std::string_view SETUP_SCRIPT;

// Single flight: the lock is only ever tried, never waited for. Holds the monotonic time of the
// last failed run; a successful run clears it.
struct RuntimeSetup {
  std::mutex lock;
  std::optional<Clock::time_point> last_failure;
};
extern RuntimeSetup RUNTIME_SETUP;

// Runs the setup script unless the runtime is ready and fresh. "cli-missing" while another run
// is going on or backing off; the "Couldn't set up Tarnwick…" text when the script failed and the
// runtime was not ready before. Blocks for as long as the script runs.
Status ensure_runtime();
// The same on a given monotonic clock.
Status ensure_runtime(const Clock& clock);

// The body of a detached thread: ensure_runtime, and its failure text on standard error.
void ensure_runtime_in_background();

// Whether a version stamp last modified at `stamp` is past the refresh period at `now` (wall
// clock). Exactly the period is not past it; a stamp in the future never is.
bool stamp_is_stale(std::chrono::system_clock::time_point stamp,
                    std::chrono::system_clock::time_point now);

}  // namespace tw
