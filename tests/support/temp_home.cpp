#include "support/temp_home.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "app_identity.h"

namespace tw::test {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (saved_) {
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

TempHome::TempHome() {
  std::error_code error;
  std::string pattern = (std::filesystem::temp_directory_path(error) / "tarnwick-home-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    ADD_FAILURE() << "cannot create a temporary home folder";
    std::abort();
  }
  home_ = pattern;
  for (const auto& dir : {config_home(), data_home(), cache_home(), runtime_dir()}) {
    std::filesystem::create_directories(dir, error);
  }
  ::chmod(runtime_dir().c_str(), 0700);
  env_ = {new ScopedEnv("HOME", home_.string()),
          new ScopedEnv("XDG_CONFIG_HOME", config_home().string()),
          new ScopedEnv("XDG_DATA_HOME", data_home().string()),
          new ScopedEnv("XDG_CACHE_HOME", cache_home().string()),
          new ScopedEnv("XDG_RUNTIME_DIR", runtime_dir().string())};
}

TempHome::~TempHome() {
  if (keep_) {
    // The environment stays pointed at the folder, which stays too; the variables are kept
    // reachable so the leak checker does not report what is left on purpose.
    static std::mutex lock;
    static auto* kept = new std::vector<ScopedEnv*>();
    std::lock_guard<std::mutex> guard(lock);
    kept->insert(kept->end(), env_.begin(), env_.end());
    return;
  }
  for (auto it = env_.rbegin(); it != env_.rend(); ++it) delete *it;
  std::error_code ignored;
  std::filesystem::remove_all(home_, ignored);
}

std::filesystem::path TempHome::app_data_dir() const {
  return data_home() / identity::kIdentifier;
}

void write_text(const std::filesystem::path& path, const std::string& bytes, int mode) {
  std::error_code error;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  if (!out) {
    ADD_FAILURE() << "cannot write " << path;
    return;
  }
  if (mode >= 0) ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace tw::test
