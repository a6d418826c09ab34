// tarnwick-hook: started by the coding assistant for each hook event, or once per MCP session.
// It never reports a failure: every error ends in silence or in the bridge's own answer.

#include <unistd.h>

#include <string>
#include <vector>

#include "app_identity.h"
#include "hook_relay.h"
#include "mcp_bridge.h"
#include "process_setup.h"

int main(int argc, char** argv) {
  tw::hook::prepare_process();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

  if (!args.empty() && args[0] == "--mcp") {
    tw::hook::run_mcp_bridge(tw::hook::data_folder());
    ::_exit(0);
  }
  if (!args.empty() && args[0] == "--version") {
    tw::hook::write_all(1, std::string("tarnwick-hook ") + tw::identity::kVersion + "\n");
    ::_exit(0);
  }
  // Detached threads may still be blocked on a read; end without unwinding them.
  ::_exit(tw::hook::run_hook(args));
}
