#!/usr/bin/env bash
# The real manager page in the real tray (run it through with_desktop.sh), against the stand-in
# agent: the page polls GET /api/state every 2 s through the tray's commands while the tray's own
# 3 s poll runs beside it, both reaching the agent.
# Usage: page_smoke.sh TARNWICK_TRAY STANDIN_AGENT_SCRIPT
set -uo pipefail

tray=$1
agent_script=$2
work="$HOME/smoke"
mkdir -p "$work" "$XDG_DATA_HOME/dev.tarnwick.tray" "$HOME/.tarnwick/bin"
export TARNWICK_TEST_LOAD_LOG="$work/load.log"
TARNWICK_NODE=$(command -v node)
export TARNWICK_NODE TARNWICK_CLI_ENTRY="$agent_script"
: >"$HOME/.tarnwick/bin/tarnwick.mjs"  # the agent counts as installed: nothing to download
agent_log="$HOME/.tarnwick/standin-log.jsonl"

source "$(dirname "$0")/smoke_helpers.sh"

# Signed in, the agent running, the app mode chosen: the window opens on the overview.
"$TARNWICK_NODE" "$agent_script" login >/dev/null
printf '{"appMode":"agent","autostartInitialized":true}\n' >"$XDG_DATA_HOME/dev.tarnwick.tray/tray.json"
"$TARNWICK_NODE" "$agent_script" daemon start >/dev/null

page_polls() {  # the page's api calls answered through the window
  local n
  n=$(grep -cx "replied api 200" "$TARNWICK_TEST_LOAD_LOG" 2>/dev/null) || true
  echo "${n:-0}"
}
polls_reach() { [ "$(page_polls)" -ge "$1" ]; }
agent_state_requests() {
  local n
  n=$(grep -c '"method":"GET","path":"/api/state"' "$agent_log" 2>/dev/null) || true
  echo "${n:-0}"
}

tray_pid=
trap 'stop_left_over $tray_pid; "$TARNWICK_NODE" "$agent_script" daemon stop >/dev/null 2>&1' EXIT
"$tray" >"$work/tray.out" 2>"$work/tray.err" &
tray_pid=$!

check "the page loads in the real window" \
  wait_for 90 grep -qx "loaded tarnwick://localhost/index.html" "$TARNWICK_TEST_LOAD_LOG"
# Past the start's status reads, every api call of the page is its poll.
check "the page polls through the tray" wait_for 60 polls_reach 3
from_page=$(page_polls) from_agent=$(agent_state_requests) started=$(date +%s%N)
check "the page keeps polling" wait_for 60 polls_reach $((from_page + 6))
to_page=$(page_polls) to_agent=$(agent_state_requests) ended=$(date +%s%N)
page=$((to_page - from_page)) agent=$((to_agent - from_agent))
seconds=$(((ended - started) / 1000000000))
echo "info: in ${seconds}s the page polled $page times and the agent answered $agent GET /api/state"
check "the agent sees the page's polls and the tray's own beside them" [ "$agent" -ge $((page + 2)) ]

if [ -n "${TARNWICK_SMOKE_SCREENSHOT:-}" ] && command -v import >/dev/null; then
  import -window root "$TARNWICK_SMOKE_SCREENSHOT" || true
fi
kill -TERM "$tray_pid"
check "SIGTERM ends the tray with 0" ends_with "$tray_pid" 0
tray_pid=

[ "$failures" -eq 0 ] || { tail -n 20 "$work/tray.err"; exit 1; }
