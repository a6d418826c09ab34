// tarnwick-page-host: the tray's core over a headless shell, behind an HTTP front on 127.0.0.1,
// for the manager page's browser tests and for opening the page in any browser.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/inherited_state.h"
#include "startup/run_tray.h"
#include "ui/host/headless_shell.h"

int main(int argc, char** argv) {
  tw::inherited_state::reset();  // as the tray starts
  auto* shell = new tw::host::HeadlessShell;  // never freed: detached threads use it to the end
  int code = tw::run_tray(*shell, std::vector<std::string>(argv, argv + argc));
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}
