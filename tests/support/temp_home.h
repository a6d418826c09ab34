#pragma once
// A temporary HOME for one test, with every XDG folder inside it, and small waiting helpers.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tw::test {

// Sets (or, with std::nullopt, unsets) one environment variable and restores it on destruction.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// Creates a fresh folder under the system's temporary folder and points HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR (mode 0700) inside it. The destructor
// restores the environment and removes the folder; `keep` leaves both in place, for tests whose
// detached threads outlive the test.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path config_home() const { return home_ / ".config"; }
  std::filesystem::path data_home() const { return home_ / ".local" / "share"; }
  std::filesystem::path cache_home() const { return home_ / ".cache"; }
  std::filesystem::path runtime_dir() const { return home_ / "run"; }
  // Where the desktop backend keeps the tray's own files: $XDG_DATA_HOME/dev.tarnwick.tray.
  std::filesystem::path app_data_dir() const;
  // The agent's home folder, ~/.tarnwick.
  std::filesystem::path agent_dir() const { return home_ / ".tarnwick"; }

  void keep() { keep_ = true; }

 private:
  std::filesystem::path home_;
  std::vector<ScopedEnv*> env_;
  bool keep_ = false;
};

// Writes `bytes` to `path`, creating its folders; `mode` when given. Aborts the test on failure.
void write_text(const std::filesystem::path& path, const std::string& bytes, int mode = -1);
// The whole file, or std::nullopt when it cannot be read.
std::optional<std::string> read_text(const std::filesystem::path& path);

// Checks `condition` until it holds or `timeout` passes; true when it held.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace tw::test
