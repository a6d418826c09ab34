// tarnwick-tray: the tray core on the GTK shell.

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/inherited_state.h"
#include "shell/gtk/gtk_shell.h"
#include "startup/run_tray.h"

int main(int argc, char** argv) {
  // Before the instance lock, the window socket or any thread exists.
  tw::inherited_state::reset();
  // A request to end that comes while the tray starts waits for the shell's handlers, which
  // unblock these, instead of killing it by the signal halfway through its start.
  sigset_t ends;
  sigemptyset(&ends);
  sigaddset(&ends, SIGTERM);
  sigaddset(&ends, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ends, nullptr);
  tw::shell::gtk::GtkShell shell;
  int code = tw::run_tray(shell, std::vector<std::string>(argv, argv + argc));
  std::fflush(stdout);
  std::fflush(stderr);
  // Detached threads may still run: end without unwinding or destructors.
  std::_Exit(code);
}
