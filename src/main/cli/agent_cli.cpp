#include "cli/agent_cli.h"

namespace tw {

// Stand-in until the agent command line lands.
Result<CliCommand> build_cli_command(const std::vector<std::string>&) { return fail("cli-missing"); }
Result<CliOutput> run_cli(const std::vector<std::string>&) { return fail("cli-missing"); }

}  // namespace tw
