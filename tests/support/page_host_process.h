#pragma once
// A running tarnwick-page-host (or a copy of it) for black-box tests: started with the given
// environment, its address read from the one line it prints, ended with SIGTERM unless it ended
// by itself.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "proc/child_process.h"

namespace tw::test {

class PageHostProcess {
 public:
  // `program` is the page host, or a launcher given the page host among its `arguments`.
  PageHostProcess(const std::filesystem::path& program,
                  const std::vector<std::pair<std::string, std::string>>& env,
                  std::vector<std::string> arguments = {});
  ~PageHostProcess();
  PageHostProcess(const PageHostProcess&) = delete;
  PageHostProcess& operator=(const PageHostProcess&) = delete;

  // The line it printed ("http://127.0.0.1:PORT/"), and its port (0 when that line is not one).
  const std::string& address() const { return address_; }
  unsigned short port() const { return port_; }
  pid_t pid() const { return child_.pid; }
  // Waits for a host that ends on its own.
  proc::ExitStatus wait();

  // The page host as the build leaves it.
  static std::filesystem::path built_program();

 private:
  proc::Child child_;
  std::string address_;
  unsigned short port_ = 0;
  bool ended_ = false;
};

}  // namespace tw::test
