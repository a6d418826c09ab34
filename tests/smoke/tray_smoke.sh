#!/usr/bin/env bash
# The real tarnwick-tray on a private desktop (run it through with_desktop.sh):
# a first run writes tray.json and opens the manager page from our own scheme, whose page calls a
# command and gets its answer; it ends with 0 on SIGTERM, even right after launch; a later start
# at login opens nothing and maps no web engine, and a second launch, even without a display,
# hands over, exits 0 and makes the running instance open its window; closing it ends the web
# processes and a further launch opens it again.
# Usage: tray_smoke.sh TARNWICK_TRAY STANDIN_AGENT_SCRIPT X_CLOSE_WINDOW
set -uo pipefail

tray=$1
agent_script=$2
close_window=$3
work="$HOME/smoke"
mkdir -p "$work"
export TARNWICK_TEST_LOAD_LOG="$work/load.log"
# The agent counts as installed, so the runtime installer has nothing to fetch.
TARNWICK_NODE=$(command -v node)
export TARNWICK_NODE TARNWICK_CLI_ENTRY="$agent_script"
mkdir -p "$HOME/.tarnwick/bin"
: >"$HOME/.tarnwick/bin/tarnwick.mjs"

settings="$XDG_DATA_HOME/dev.tarnwick.tray/tray.json"
autostart="$XDG_CONFIG_HOME/autostart/dev.tarnwick.tray.desktop"
lock="$XDG_RUNTIME_DIR/dev.tarnwick.tray/instance.lock"
page="loaded tarnwick://localhost/index.html"

source "$(dirname "$0")/smoke_helpers.sh"
page_loads() {
  local n
  n=$(grep -cx "$page" "$TARNWICK_TEST_LOAD_LOG" 2>/dev/null) || true
  echo "${n:-0}"
}
loads_reach() { [ "$(page_loads)" -ge "$1" ]; }
# The pid holding the instance lock, read from /proc/locks: probing with flock would take the lock
# for a moment and could turn a starting instance into a second launch.
lock_holder() {
  [ -e "$lock" ] || return 0
  awk -v inode="$(stat -c %i "$lock")" \
    '$2 == "FLOCK" { split($6, id, ":"); if (id[3] == inode) print $5 }' /proc/locks
}
holds_lock() { [ "$(lock_holder)" = "$1" ]; }
maps_no_web_engine() { ! grep -q 'libwebkit2gtk' "/proc/$1/maps"; }
web_processes() { ps -o comm= --ppid "$1" | grep -c '^WebKit' || true; }
has_web_processes() { [ "$(web_processes "$1")" -ge 1 ]; }
no_web_processes() { [ "$(web_processes "$1")" -eq 0 ]; }
# The startup id the manager window carries on the X server (no window manager reparents it).
startup_id_is() {
  local id
  id=$(xwininfo -root -tree | awk '/"Tarnwick Agent"/ { print $1; exit }')
  [ -n "$id" ] && [ "$(xprop -id "$id" _NET_STARTUP_ID)" = "_NET_STARTUP_ID(UTF8_STRING) = \"$1\"" ]
}
show_logs() {
  for f in "$work"/*.err; do echo "--- $f"; tail -n 20 "$f"; done
}

first=
running=
early=
# However the script ends, no tray outlives it.
trap 'stop_left_over $first $running $early' EXIT

# 1. First run.
"$tray" >"$work/first.out" 2>"$work/first.err" &
first=$!
check "the first run opens the manager page from our own scheme" wait_for 90 loads_reach 1
check "the page calls a command through the real window and gets its value" \
  wait_for 30 grep -qx "replied app_mode_get 200" "$TARNWICK_TEST_LOAD_LOG"
check "the first run writes tray.json" \
  grep -q '"autostartInitialized":true' "$settings"
check "the first run turns launch at login on" grep -q '^Exec=.*tarnwick-tray --hidden$' "$autostart"
if [ -n "${TARNWICK_SMOKE_SCREENSHOT:-}" ] && command -v import >/dev/null; then
  sleep 1 && import -window root "$TARNWICK_SMOKE_SCREENSHOT" || true
fi
kill -TERM "$first"
check "SIGTERM ends the first run with 0" ends_with "$first" 0

# 2. A start at login, then a second launch without a display.
"$tray" --hidden >"$work/login.out" 2>"$work/login.err" &
running=$!
check "the start at login becomes the running instance" wait_for 60 holds_lock "$running"
sleep 2  # let its start-up run: an engine loaded early would be mapped by now
check "with no window opened, no web engine is mapped" maps_no_web_engine "$running"
env -u DISPLAY DESKTOP_STARTUP_ID=smoke-launch_TIME1234 "$tray" >"$work/second.out" 2>"$work/second.err"
second=$?
check "the second launch exits 0 without a display" [ "$second" -eq 0 ]
check "the running instance opens its window for the second launch" wait_for 90 loads_reach 2
check "the window is presented with the second launch's activation token" \
  wait_for 30 startup_id_is "smoke-launch_TIME1234"
check "the second launch printed nothing" [ ! -s "$work/second.err" ]
check "the window runs in web processes of the tray" has_web_processes "$running"
check "the window can be closed" wait_for 10 "$close_window" "Tarnwick Agent"
check "closing the window ends its web processes" wait_for 30 no_web_processes "$running"
check "the tray keeps running with its window closed" holds_lock "$running"
"$tray" >"$work/third.out" 2>"$work/third.err"
check "a further launch opens the window again" wait_for 90 loads_reach 3
kill -TERM "$running"
check "SIGTERM ends the running instance with 0" ends_with "$running" 0

# 3. SIGTERM the moment a start holds the instance lock, while the toolkit is still starting.
"$tray" --hidden >"$work/early.out" 2>"$work/early.err" &
early=$!
for _ in $(seq 1 20000); do holds_lock "$early" && break; done
kill -TERM "$early"
check "SIGTERM right after launch ends the tray with 0" ends_with "$early" 0

[ "$failures" -eq 0 ] || { show_logs; exit 1; }
