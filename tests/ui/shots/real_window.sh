#!/usr/bin/env bash
# One picture of the real tarnwick-tray window (run it through tests/smoke/with_desktop.sh):
# TARNWICK_SHOTS_STATE=overview has a signed-in computer with the stand-in agent running,
# anything else a signed-out one. Usage: real_window.sh TARNWICK_TRAY STANDIN_AGENT OUTPUT_PNG
set -uo pipefail
tray=$1 agent=$2 png=$3
TARNWICK_NODE=$(command -v node)
export TARNWICK_NODE TARNWICK_CLI_ENTRY="$agent" TARNWICK_TEST_LOAD_LOG="$HOME/load.log"
# A root-window grab sees only what is drawn without the GPU compositor.
export WEBKIT_DISABLE_COMPOSITING_MODE=1
mkdir -p "$HOME/.tarnwick/bin" "$XDG_DATA_HOME/dev.tarnwick.tray"
: >"$HOME/.tarnwick/bin/tarnwick.mjs"
echo '{"appMode":"agent","autostartInitialized":true}' >"$XDG_DATA_HOME/dev.tarnwick.tray/tray.json"
if [ "${TARNWICK_SHOTS_STATE:-}" = overview ]; then
  echo '{"deviceId":"standin-device","apiUrl":"https://tarnwick.dev"}' >"$HOME/.tarnwick/agent.json"
  echo '{"state":{"hostname":"studio-workstation","local":false,"tunnelConnected":true,"localPort":4000,
    "version":"1.4.2","pid":4242,"rssBytes":157286400,"screenViewers":0,
    "sessions":[{"id":"s1","folder":"/home/me/code/tarnwick-web","port":8000,"lastActivityAt":"2030-01-01T00:00:00Z"}],
    "ports":[{"port":3000,"closed":false}],"updates":[]}}' >"$HOME/.tarnwick/standin-scenario.json"
  node "$agent" daemon start >/dev/null 2>&1
fi
"$tray" >"$HOME/tray.out" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  grep -q "loaded tarnwick://localhost/index.html" "$TARNWICK_TEST_LOAD_LOG" 2>/dev/null && break
  sleep 0.2
done
sleep 4 # the first polls and the font
import -window root "$png"
status=$?
kill -TERM "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
node "$agent" daemon stop >/dev/null 2>&1
exit "$status"
