#include "shell/gtk/test_log.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/test_knobs.h"

namespace tw::shell::gtk {

const std::string& test_log_path() {
  static const std::string path = test_knobs::load_log();
  return path;
}

void append_line(const std::string& file, const std::string& line) {
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = line + "\n";
  [[maybe_unused]] auto written = ::write(fd, text.data(), text.size());
  ::close(fd);
}

}  // namespace tw::shell::gtk
