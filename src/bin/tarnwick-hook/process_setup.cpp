#include "process_setup.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "common/files.h"
#include "common/inherited_state.h"

namespace tw::hook {

void prepare_process() {
  // A closed standard stream comes back read only, so it still fails every write: a prompt that
  // reaches no one is not reported as delivered.
  inherited_state::reset();
  ::signal(SIGPIPE, SIG_IGN);
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::filesystem::path data_folder() {
  std::optional<std::filesystem::path> home = files::user_home();
  if (!home) return ".tarnwick";
  return *home / ".tarnwick";
}

}  // namespace tw::hook
