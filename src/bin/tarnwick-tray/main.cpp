// tarnwick-tray: the tray core on the GTK shell.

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
  tw::shell::gtk::hold_end_signals();
  tw::shell::gtk::GtkShell shell;
  int code = tw::run_tray(shell, std::vector<std::string>(argv, argv + argc));
  std::fflush(stdout);
  std::fflush(stderr);
  // Detached threads may still run: end without unwinding or destructors.
  std::_Exit(code);
}
