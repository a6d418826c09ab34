#pragma once
// The three codes the tray gives in place of a sentence when the agent cannot be reached at all;
// the page knows them by these exact texts and shows its own words.

namespace tw::agent_error {

// The agent's daemon is not running (no control file, a dead pid, nothing listening).
inline constexpr const char* kDaemonDown = "daemon-down";
// The agent's script is not installed, or its installer is running or backing off.
inline constexpr const char* kCliMissing = "cli-missing";
// No Node program to run the agent's script with.
inline constexpr const char* kNodeMissing = "node-missing";

}  // namespace tw::agent_error
