#include "app_commands/app_commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "autostart/launch_at_login.h"
#include "common/files.h"
#include "common/utf8.h"
#include "editor/editor_launcher.h"
#include "home/agent_home.h"
#include "settings/tray_settings.h"
#include "tray/tray_icon.h"
#include "windows/manager_window.h"

namespace tw {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr std::size_t kLogTailBytes = 65536;

json text_or_null(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

// The named components of a path: a doubled or trailing "/" makes no difference.
std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path) {
    if (!part.empty() && part != "/") parts.push_back(part.string());
  }
  return parts;
}

bool is_applications_folder(const fs::path& folder) {
  if (!folder.is_absolute()) return false;
  auto parts = components(folder);
  if (parts == std::vector<std::string>{"Applications"}) return true;
  auto home = files::user_home();
  if (!home || !home->is_absolute()) return false;
  return parts == components(*home / "Applications");
}

std::string removal_error(const fs::path& path, int error) {
  return "cannot remove " + path.string() + ": " + std::strerror(error);
}

// Removes `name` in the folder `parent_fd`, a folder with everything in it. Every step is taken
// relative to an open folder and never through a symbolic link, so nothing outside is touched
// even when the tree changes underneath.
Status remove_entry_at(int parent_fd, const std::string& name, const fs::path& shown) {
  struct stat info {};
  if (::fstatat(parent_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return fail(removal_error(shown, errno));
  if (S_ISDIR(info.st_mode)) {
    int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(removal_error(shown, errno));
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      int error = errno;
      ::close(fd);
      return fail(removal_error(shown, error));
    }
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
      std::string child = entry->d_name;
      if (child != "." && child != "..") names.push_back(std::move(child));
    }
    Status result;
    if (errno != 0) result = fail(removal_error(shown, errno));
    for (const auto& child : names) {
      if (!result) break;
      result = remove_entry_at(::dirfd(dir), child, shown / child);
    }
    ::closedir(dir);
    if (!result) return result;
    if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0)
      return fail(removal_error(shown, errno));
    return {};
  }
  if (::unlinkat(parent_fd, name.c_str(), 0) != 0) return fail(removal_error(shown, errno));
  return {};
}

Status remove_bundle(const fs::path& bundle) {
  fs::path parent = bundle.parent_path();
  int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return fail(removal_error(bundle, errno));
  Status removed = remove_entry_at(parent_fd, bundle.filename().string(), bundle);
  ::close(parent_fd);
  return removed;
}

std::optional<fs::path> running_program() {
  std::error_code error;
  fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return program;
}

}  // namespace

Result<json> autostart_get_command(App& app) { return json(launch_at_login_enabled(app)); }

Result<json> autostart_set_command(App& app, bool enabled) {
  Status done = set_launch_at_login(app, enabled);
  if (!done) return fail(done.error());
  return json(nullptr);
}

Result<json> app_mode_get_command(App& app) { return text_or_null(app_mode(app)); }

Result<json> app_mode_set_command(App& app, const std::string& mode) {
  if (mode != "agent" && mode != "full") return fail("unknown mode " + mode);
  write_tray_setting(app, "appMode", mode);
  refresh_tray(app);
  return json(nullptr);
}

Result<json> editor_error_command() { return text_or_null(editor_error()); }

Result<json> read_log_file_command() {
  auto tail = files::read_from_tail(data_dir() / "daemon.log", kLogTailBytes);
  if (!tail) return json("");
  std::string text = utf8::lossy(tail->bytes);
  // A read that began mid-file most likely began mid-line: start at the next whole line.
  if (tail->skipped > 0) {
    auto line_end = text.find('\n');
    if (line_end != std::string::npos) text.erase(0, line_end + 1);
  }
  return json(std::move(text));
}

Result<json> pick_folder_command(App& app, const std::optional<std::string>& start) {
  std::optional<std::string> start_folder;
  std::error_code error;
  if (start && fs::is_directory(*start, error)) start_folder = start;
  std::string parent = manager_window(app) ? kManagerWindowLabel : "";
  auto picked = app.shell().pick_folder(start_folder, parent);
  if (!picked) return fail(picked.error());
  if (!*picked) return json(nullptr);
  return json(utf8::lossy(**picked));
}

Result<json> remove_app_command(App& app) { return remove_app_at(app, running_program()); }

Result<json> remove_app_at(App& app, const std::optional<fs::path>& program) {
  // Off before anything else, refused copy or not: the uninstall dialog has just removed the
  // agent, and a start at the next login would install it again.
  set_launch_at_login(app, false).ok();
  if (!program || !program->is_absolute()) return fail(kRemoveRefused);
  fs::path bundle = program->lexically_normal();
  if (!bundle.has_filename()) return fail(kRemoveRefused);
  for (int level = 0; level < 3; ++level) {
    if (!bundle.has_relative_path()) return fail(kRemoveRefused);
    bundle = bundle.parent_path();
  }
  if (bundle.filename() != "Tarnwick.app" || !is_applications_folder(bundle.parent_path()))
    return fail(kRemoveRefused);
  Status removed = remove_bundle(bundle);
  if (!removed) return fail(removed.error());
  return json(nullptr);
}

}  // namespace tw
