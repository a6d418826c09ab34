#!/usr/bin/env bash
# The real tarnwick-tray on a private desktop (run it through tests/smoke/with_desktop.sh)
# follows the stand-in agent from stopped to online and back. The icon is read the way a panel
# reads it: the StatusNotifierItem and its menu on the session bus. With its icon theme installed,
# the icon is named without a path of its own.
# Usage: live_tray_smoke.sh TARNWICK_TRAY STANDIN_AGENT_SCRIPT
set -uo pipefail

tray=$1
agent_script=$2
work="$HOME/smoke-live"
mkdir -p "$work"
# The agent counts as installed, so the runtime installer has nothing to fetch.
TARNWICK_NODE=$(command -v node)
export TARNWICK_NODE TARNWICK_CLI_ENTRY="$agent_script"
agent_dir="$HOME/.tarnwick"
mkdir -p "$agent_dir/bin"
: >"$agent_dir/bin/tarnwick.mjs"
# Signed in, so an agent that cannot be asked reads as stopped rather than signed out.
echo '{"deviceId":"smoke-device"}' >"$agent_dir/agent.json"
echo '{"tunnelConnected":true,"sessions":[{"id":"s1"}]}' >"$agent_dir/standin-state.json"

# check and wait_for; the icon and its menu as a panel reads them
source "$(dirname "$0")/../smoke/smoke_helpers.sh"
source "$(dirname "$0")/../smoke/panel.sh"
value_of() { sed -nE "s/^\(<'(.*)'>,\)\$/\1/p"; }
icon_digest() {  # the bytes of the image the icon shows now, as a panel of 22 px finds it
  local folder name
  folder=$(property IconThemePath | value_of)
  name=$(property IconName | value_of)
  sha256sum <"$folder/hicolor/22x22/status/$name.png" | cut -d' ' -f1
}
title_is() { [ "$(property Title)" = "(<'$1'>,)" ]; }
named_only() { [ "$(property IconThemePath)" = "(<''>,)" ] && [ "$(property IconName)" = "(<'$1'>,)" ]; }
menu_has() { layout | grep -qF "{'label': <'$1'>}"; }
menu_lacks() { ! menu_has "$1"; }
mark_is() {  # mark_is LABEL 0|1: the check mark a panel shows for the item
  local id
  id=$(item_id "$1")
  [ -n "$id" ] || return 1
  [ "$(bus --dest "$bus_name" --object-path "$item/Menu" \
    --method com.canonical.dbusmenu.GetProperty "$id" toggle-state)" = "(<$2>,)" ]
}
stays_unmarked() { ! wait_for 3 mark_is "$1" 1; }
agent_ran() {  # agent_ran ARGS_JSON: the stand-in logged this command line
  grep -qF "\"kind\":\"cli\",\"argv\":$1" "$agent_dir/standin-log.jsonl" 2>/dev/null
}
daemon_runs() { [ -s "$agent_dir/control.json" ]; }
# Launch at login cannot be switched: a folder with something in it sits where the entry goes.
mkdir -p "$XDG_CONFIG_HOME/autostart/dev.tarnwick.tray.desktop/kept"

tray_pid=
cleanup() {
  stop_left_over $tray_pid
  if daemon_runs; then node "$agent_script" daemon stop >/dev/null 2>&1; fi
}
trap cleanup EXIT

"$tray" --hidden >"$work/tray.out" 2>"$work/tray.err" &
tray_pid=$!
check "the tray shows its icon on the session bus" wait_for 60 find_bus_name
if [ -z "$bus_name" ]; then tail -n 20 "$work/tray.err"; exit 1; fi

# Stopped: the set-up icon; the first poll finds nothing changed.
check "the stopped menu offers to start the agent" wait_for 30 menu_has "Start agent"
check "the stopped menu names the status" menu_has "Agent stopped"
check "the stopped menu has no restart item" menu_lacks "Restart agent"
check "the tooltip is set-up's" title_is "Tarnwick Agent"
stopped_icon=$(icon_digest)

# A switch that fails changes nothing, the check mark included.
check "launch at login shows unmarked" mark_is "Launch at login" 0
check "choosing Launch at login is accepted" click "Launch at login"
check "the failed switch leaves the mark as it was" stays_unmarked "Launch at login"

# Online, started from the tray's own menu.
check "choosing Start agent is accepted" click "Start agent"
check "the tray ran daemon start" wait_for 30 agent_ran '["daemon","start"]'
check "the tooltip follows the agent online" wait_for 30 title_is "Tarnwick Agent — Online — 1 session"
check "the online menu offers to stop the agent" menu_has "Stop agent"
check "the online menu offers restart" menu_has "Restart agent"
check "the online quit item stops the agent" menu_has "Stop agent and quit"
check "the icon changed with the status" [ "$(icon_digest)" != "$stopped_icon" ]

# A change the agent makes by itself reaches the tray at the next poll.
echo '{"tunnelConnected":true,"sessions":[{"id":"s1"},{"id":"s2"}]}' >"$agent_dir/standin-state.json.tmp"
mv "$agent_dir/standin-state.json.tmp" "$agent_dir/standin-state.json"
check "the session count follows" wait_for 30 title_is "Tarnwick Agent — Online — 2 sessions"

# And back to stopped.
check "choosing Stop agent is accepted" click "Stop agent"
check "the tray ran daemon stop" wait_for 30 agent_ran '["daemon","stop"]'
check "the tooltip follows the agent back to stopped" wait_for 30 title_is "Tarnwick Agent — Agent stopped"
check "the menu offers to start the agent again" menu_has "Start agent"
check "the icon is the stopped one again" [ "$(icon_digest)" = "$stopped_icon" ]

kill -TERM "$tray_pid"
check "SIGTERM ends the tray with 0" ends_with "$tray_pid" 0

# With the icon theme installed where the desktop looks, the icon goes by its name alone, so the
# panel's own theme settings (its symbolic icons) apply.
mkdir -p "$XDG_DATA_HOME/icons"
cp -r "$(dirname "$0")/../../icons/hicolor" "$XDG_DATA_HOME/icons/"
"$tray" --hidden >"$work/installed.out" 2>"$work/installed.err" &
tray_pid=$!
check "the tray shows its icon again" wait_for 60 find_bus_name
check "an installed icon is named without an icon theme path" \
  wait_for 30 named_only dev.tarnwick.tray-offline
kill -TERM "$tray_pid"
check "SIGTERM ends that tray with 0" ends_with "$tray_pid" 0

if [ "$failures" -ne 0 ]; then
  echo "--- tray.err"; tail -n 20 "$work/tray.err"
  exit 1
fi
