#pragma once
// The one-time set-up once the event loop runs, and the two rules that decide the tray's
// lifetime: an exit request without a code is refused, and a second launch becomes a request to
// this instance.

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "common/result.h"
#include "shell/shell.h"

namespace tw {

inline constexpr const char* kHiddenFlag = "--hidden";

inline constexpr const char* kNoticeTitle = "Code on this computer with Tarnwick";
inline constexpr const char* kNoticeBody =
    "Tarnwick can now open your editor in its own window. Turn it on in Settings \u2192 General.";

// True when an argument after the program path is exactly "--hidden".
bool has_hidden_flag(const std::vector<std::string>& argv);

// Opens once set-up has succeeded; lets callbacks that arrive earlier wait for it.
class SetupGate {
 public:
  void open();
  bool is_open();
  void wait();

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Accessory policy, installer thread, first-run and older-installation rules, managed state,
// the tray icon, the poll thread, the first window. A failure of the menu or the icon stops it
// before the poll thread and any window.
Status setup_app(App& app);

// Refuses an exit request without a code, so closing the last window leaves the tray running.
void keep_alive_on_exit_request(App& app, shell::ExitRequest& request);

// A second launch: opens the primary window, presented with the launch's activation token,
// unless its arguments hold "--hidden". Never blocks: a launch that arrives before set-up waits
// for it on a thread of its own.
void on_second_instance(App& app, SetupGate& gate, const std::vector<std::string>& argv,
                        const std::string& cwd, const std::string& activation_token = {});

}  // namespace tw
