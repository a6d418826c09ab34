#include "support/page_host_process.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tw::test {

PageHostProcess::PageHostProcess(const std::filesystem::path& program,
                                 const std::vector<std::pair<std::string, std::string>>& env,
                                 std::vector<std::string> arguments) {
  proc::SpawnSpec launch;
  launch.program = program;
  launch.arguments = std::move(arguments);
  launch.environment = proc::environment_with(env);
  launch.stderr_mode = proc::Stdio::Inherit;
  auto child = proc::spawn(launch);
  EXPECT_TRUE(child.ok()) << child.error();
  if (!child) return;
  child_ = *child;
  char c;
  while (::read(child_.stdout_fd, &c, 1) == 1 && c != '\n') address_ += c;
  const std::string prefix = "http://127.0.0.1:";
  if (address_.rfind(prefix, 0) == 0) {
    port_ = static_cast<unsigned short>(std::stoi(address_.substr(prefix.size())));
  }
}

PageHostProcess::~PageHostProcess() {
  if (child_.pid > 0 && !ended_) {
    ::kill(child_.pid, SIGTERM);
    proc::wait_for_exit(child_.pid);
  }
  if (child_.stdout_fd >= 0) ::close(child_.stdout_fd);
}

proc::ExitStatus PageHostProcess::wait() {
  ended_ = true;
  return proc::wait_for_exit(child_.pid);
}

std::filesystem::path PageHostProcess::built_program() {
  return std::filesystem::path(TARNWICK_BINARY_DIR) / "tests" / "tarnwick-page-host";
}

}  // namespace tw::test
