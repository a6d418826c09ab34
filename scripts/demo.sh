#!/usr/bin/env bash
# Starts the real tarnwick-tray against the stand-in agent in a throwaway home: signed in, the
# agent running with a few sessions and forwarded ports, and a live log. No account and no
# network needed. Open the manager window from the tray icon; quit from the tray menu or press
# Ctrl-C here, and the home goes away with the stand-in's daemon.
# Usage: scripts/demo.sh [debug|release]   (default: release; builds it if needed)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
preset="${1:-release}"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo.sh needs a desktop session (DISPLAY or WAYLAND_DISPLAY)" >&2
  exit 1
fi
tray="$root/build/$preset/bin/tarnwick-tray"
if [ ! -x "$tray" ]; then scripts/setup.sh; fi
scripts/build.sh "$preset" >/dev/null
node=$(command -v node)
agent="$root/tests/agent/tarnwick.mjs"

# The session's own buses and display stay reachable after the runtime folder moves.
real_runtime="${XDG_RUNTIME_DIR:-/run/user/$(id -u)}"
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -S "$real_runtime/bus" ]; then
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$real_runtime/bus"
fi
if [ -n "${WAYLAND_DISPLAY:-}" ] && [ "${WAYLAND_DISPLAY#/}" = "$WAYLAND_DISPLAY" ]; then
  export WAYLAND_DISPLAY="$real_runtime/$WAYLAND_DISPLAY"
fi

home=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-demo.XXXXXX")
export HOME="$home"
export XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
export XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/dev.tarnwick.tray" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export TARNWICK_NODE="$node" TARNWICK_CLI_ENTRY="$agent"

log_pid=
cleanup() {
  [ -n "$log_pid" ] && kill "$log_pid" 2>/dev/null
  "$node" "$agent" daemon stop >/dev/null 2>&1 || true
  rm -rf "$home"
}
trap cleanup EXIT
trap 'exit 0' INT TERM

# The agent counts as installed (nothing to download), this computer is signed in, and the app
# mode is chosen, so the window opens on the overview.
mkdir -p "$home/.tarnwick/bin"
: >"$home/.tarnwick/bin/tarnwick.mjs"
"$node" "$agent" login >/dev/null
printf '{"appMode":"agent","autostartInitialized":true}\n' >"$XDG_DATA_HOME/dev.tarnwick.tray/tray.json"

iso() { date -u -d "@$(($(date +%s) - $1))" +%Y-%m-%dT%H:%M:%SZ; }
cat >"$home/.tarnwick/standin-state.json" <<JSON
{
  "version": "1.4.2",
  "hostname": "$(hostname)",
  "deviceId": "standin-device",
  "startedAt": "$(iso 5400)",
  "rssBytes": 157286400,
  "local": false,
  "tunnelConnected": true,
  "screenViewers": 0,
  "localPort": 4000,
  "sessions": [
    {"id": "s-shop", "kind": "single", "folder": "$home/projects/shop", "port": 5001,
     "startedAt": "$(iso 3600)", "lastActivityAt": "$(iso 20)"},
    {"id": "s-api", "kind": "project", "folder": "$home/projects/api", "port": 5002,
     "startedAt": "$(iso 1800)", "lastActivityAt": "$(iso 300)", "idleStopAt": "$(iso -1500)"}
  ],
  "ports": [
    {"port": 3000, "process": "vite", "previewUrl": "https://3000-standin.preview.tarnwick.dev"},
    {"port": 8080, "process": "node"},
    {"port": 5432, "process": "postgres", "closed": true, "hidden": true}
  ],
  "updates": []
}
JSON

"$node" "$agent" daemon start >/dev/null
# A live log: the daemon logs one line per request, so keep a trickle of requests going.
control="$home/.tarnwick/control.json"
(
  while sleep 1.5; do
    port=$(sed -n 's/.*"port":\([0-9]*\).*/\1/p' "$control" 2>/dev/null)
    [ -n "$port" ] && curl -s -o /dev/null "http://127.0.0.1:$port/api/demo-heartbeat" || true
  done
) &
log_pid=$!

echo "Tarnwick demo: home $home (removed when the tray ends)"
"$tray" || true
