#!/usr/bin/env bash
# The manager window made ready while the tray's menu shows (run it through with_desktop.sh),
# against the stand-in agent: the menu showing starts the window process and its page's web
# process, but maps no window, and nothing of the page reaches the tray (no load, no call) until
# "Open Manager" is chosen; that choice opens the window in the process made ready, whose page
# then loads, paints, has the calls it made meanwhile answered, and polls; a menu shown again
# meanwhile starts nothing more. A menu that
# shows and closes without a choice leaves the tray as it was: the window process it started
# ends by itself, unremarked.
# Usage: prepared_window_smoke.sh TARNWICK_TRAY STANDIN_AGENT_SCRIPT X_CLOSE_WINDOW
set -uo pipefail

tray=$1
agent_script=$2
close_window=$3
work="$HOME/prepared"
mkdir -p "$work" "$XDG_DATA_HOME/dev.tarnwick.tray"
here=$(dirname "$0")
source "$here/smoke_helpers.sh"
source "$here/panel.sh"
use_standin_agent "$agent_script" "$work/load.log"
: >"$TARNWICK_TEST_LOAD_LOG"

"$TARNWICK_NODE" "$agent_script" login >/dev/null
printf '{"appMode":"agent","autostartInitialized":true}\n' >"$XDG_DATA_HOME/dev.tarnwick.tray/tray.json"
"$TARNWICK_NODE" "$agent_script" daemon start >/dev/null

page_lines() {  # what the page told the tray: loads, paints and calls answered
  grep -cE '^(loaded|painted|replied) ' "$TARNWICK_TEST_LOAD_LOG" 2>/dev/null || true
}
logged() { grep -qE "^$1\$" "$TARNWICK_TEST_LOAD_LOG"; }  # logged PATTERN
window_process() { pgrep -P "$tray_pid" -x tarnwick-tray-w | head -n 1; }
has_window_process() { [ -n "$(window_process)" ]; }
no_window_process() { [ -z "$(window_process)" ]; }
# The web engine's processes anywhere below the window process.
web_processes() {
  ps -e -o pid=,ppid=,comm= | awk -v root="$(window_process)" '
    { parent[$1] = $2; name[$1] = $3 }
    END {
      for (pid in parent) {
        if (name[pid] !~ /^WebKit/) continue
        for (up = parent[pid]; up != "" && up != 1; up = parent[up]) if (up == root) { n++; break }
      }
      print n + 0
    }'
}
has_web_process() { has_window_process && [ "$(web_processes)" -ge 1 ]; }
window_mapped() { xwininfo -name "Tarnwick Agent" 2>/dev/null | grep -q 'Map State: IsViewable'; }
menu_call() {  # menu_call METHOD ARGUMENT...: as a panel calls the icon's menu
  bus --dest "$bus_name" --object-path "$item/Menu" --method "com.canonical.dbusmenu.$1" \
    "${@:2}" >/dev/null
}
menu_shows() { menu_call AboutToShow 0 && menu_call Event 0 opened '<0>' 0; }
menu_closes() { menu_call Event 0 closed '<0>' 0; }
# A page made ready has had the time to load and call: nothing of it may show until its window
# opens.
stays_unseen() {  # stays_unseen SECONDS
  local end=$((SECONDS + $1))
  while [ "$SECONDS" -le "$end" ]; do
    window_mapped && return 1
    [ "$(page_lines)" -eq 0 ] || return 1
    sleep 0.2
  done
}

tray_pid=
trap 'stop_left_over $tray_pid; "$TARNWICK_NODE" "$agent_script" daemon stop >/dev/null 2>&1' EXIT
"$tray" --hidden >"$work/tray.out" 2>"$work/tray.err" &
tray_pid=$!
check "the tray's icon reaches the bus" wait_for 60 find_bus_name
check "a hidden start starts no window process" no_window_process

check "the panel shows the icon's menu" menu_shows
check "the menu showing starts the window process and its page's web process" \
  wait_for 60 has_web_process
ready=$(window_process)
check "no window maps, and nothing of the page reaches the tray" stays_unseen 3
check "the menu shown again" menu_shows
check "which starts no other window process" [ "$(window_process)" = "$ready" ]
check "\"Open Manager\" is chosen" click "Open Manager"
check "its window maps" wait_for 60 window_mapped
# Its calls from before the window opened are answered then: the app mode is asked for only once.
check "the page that was made ready loads, paints, has its first calls answered and polls" \
  wait_for 60 eval 'logged "loaded tarnwick://localhost/index.html" &&
    logged "painted tarnwick://localhost/index.html(#.*)?" &&
    logged "replied app_mode_get 200" && logged "replied api 200"'
check "in the window process made ready" [ "$(window_process)" = "$ready" ]
check "the window can be closed" wait_for 10 "$close_window" "Tarnwick Agent"
check "closing it ends its window process" wait_for 60 no_window_process

: >"$TARNWICK_TEST_LOAD_LOG"
check "the menu shows once more" menu_shows
check "and the window is made ready again" wait_for 60 has_web_process
check "the menu closes without a choice" menu_closes
# The window made ready is let go some 20 s after the menu showed.
check "the window process it started ends by itself" wait_for 90 no_window_process
check "no window mapped, and nothing of the page reached the tray" \
  eval '! window_mapped && [ "$(page_lines)" -eq 0 ]'

kill -TERM "$tray_pid"
check "SIGTERM ends the tray with 0" ends_with "$tray_pid" 0
tray_pid=
check "the tray said nothing on stderr" [ ! -s "$work/tray.err" ]

[ "$failures" -eq 0 ] || { cat "$TARNWICK_TEST_LOAD_LOG"; tail -n 20 "$work/tray.err"; exit 1; }
