#!/usr/bin/env bash
# The real tarnwick-tray on a private desktop (run it through with_desktop.sh):
# a first run writes tray.json and opens the manager page from our own scheme in its window
# process, whose page calls a command and gets its answer, and prints nothing on stderr (neither
# does a first start whose data folder is read-only or full, or whose cache folder is full too); it
# ends with 0 on SIGTERM, even right after launch, and its window process with it; a later start at
# login opens nothing, and a second launch, even without a display, hands over, exits 0 and makes
# the running instance open its window; closing it ends the window process and its web processes,
# and a further launch opens it again; the window process killed in the middle of a command leaves
# a tray that keeps polling and opens a working window again. The tray itself never maps the web
# engine or a GL driver.
# Started by a careless launcher (SIGCHLD ignored, or descriptors 0-2 closed), the tray and its
# window process put that right first: the window works, and no file of theirs sits on 0-2.
# Usage: tray_smoke.sh TARNWICK_TRAY STANDIN_AGENT_SCRIPT X_CLOSE_WINDOW PART [ODD_START], where
# PART is "first-starts" (a first run, one whose data folder cannot be written, and SIGTERM right
# after launch), "running" (the later starts, the second launches and the killed window process)
# or "odd-starts" (the starts through ODD_START), so the parts run side by side, each on a desktop
# of its own.
set -uo pipefail

tray=$1
agent_script=$2
close_window=$3
part=${4:-}
odd_start=${5:-}
case "$part" in
  first-starts | running | odd-starts) ;;
  *) echo "tray_smoke.sh: PART must be first-starts, running or odd-starts, not \"$part\"" >&2; exit 2 ;;
esac
work="$HOME/smoke"
mkdir -p "$work"
source "$(dirname "$0")/smoke_helpers.sh"
use_standin_agent "$agent_script" "$work/load.log"

data="$XDG_DATA_HOME/dev.tarnwick.tray"
settings="$data/tray.json"
autostart="$XDG_CONFIG_HOME/autostart/dev.tarnwick.tray.desktop"
lock="$XDG_RUNTIME_DIR/dev.tarnwick.tray/instance.lock"
page="loaded tarnwick://localhost/index.html"
agent_log="$HOME/.tarnwick/standin-log.jsonl"
scenario="$HOME/.tarnwick/standin-scenario.json"

count_lines() {  # count_lines LINE FILE: how many lines of FILE are exactly LINE
  local n
  n=$(grep -cx "$1" "$2" 2>/dev/null) || true
  echo "${n:-0}"
}
page_loads() { count_lines "$page" "$TARNWICK_TEST_LOAD_LOG"; }
loads_reach() { [ "$(page_loads)" -ge "$1" ]; }
mode_replies() { count_lines "replied app_mode_get 200" "$TARNWICK_TEST_LOAD_LOG"; }
mode_replies_reach() { [ "$(mode_replies)" -ge "$1" ]; }
# The pid holding the instance lock, read from /proc/locks: probing with flock would take the lock
# for a moment and could turn a starting instance into a second launch.
lock_holder() {
  [ -e "$lock" ] || return 0
  awk -v inode="$(stat -c %i "$lock")" \
    '$2 == "FLOCK" { split($6, id, ":"); if (id[3] == inode) print $5 }' /proc/locks
}
holds_lock() { [ "$(lock_holder)" = "$1" ]; }
# The web engine, its script engine and any GL driver or compiler: the window process's, never
# the tray's.
maps_no_window_stack() {
  ! grep -qE 'libwebkit2gtk|libjavascriptcoregtk|libLLVM|libGL|libEGL|_dri\.so|libgallium|libgbm' \
    "/proc/$1/maps"
}
window_process() { ps -o pid=,comm= --ppid "$1" | awk '$2 == "tarnwick-tray-w" { print $1 }'; }
has_window_process() { [ -n "$(window_process "$1")" ]; }
no_window_process() { [ -z "$(window_process "$1")" ]; }
has_web_processes() { [ -n "$(web_processes "$1")" ]; }
# Ended, or ended and not yet reaped by whoever inherited it.
ended() { ! kill -0 "$1" 2>/dev/null || [ "$(ps -o stat= -p "$1" | cut -c1)" = Z ]; }
all_ended() { local pid; for pid in "$@"; do ended "$pid" || return 1; done; }
# SigIgn in /proc/PID/status is a hexadecimal mask; SIGCHLD (17) is its bit 16.
sigchld_at_default() {
  local mask
  mask=$(awk '/^SigIgn:/ { print $2 }' "/proc/$1/status") && [ -n "$mask" ] && (( ((16#$mask >> 16) & 1) == 0 ))
}
stdio_on_null() {
  local fd
  for fd in 0 1 2; do [ "$(readlink "/proc/$1/fd/$fd")" = /dev/null ] || return 1; done
}
lacks_gdk_gl() { ! tr '\0' '\n' <"/proc/$1/environ" | grep -q '^GDK_GL='; }
state_polls() {
  local n
  n=$(grep -c '"method":"GET","path":"/api/state"' "$agent_log" 2>/dev/null) || true
  echo "${n:-0}"
}
state_polls_reach() { [ "$(state_polls)" -ge "$1" ]; }
manager_asked() { grep -q '"method":"GET","path":"/api/manager' "$agent_log" 2>/dev/null; }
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
odd=
# However the script ends, no tray outlives it, nor the stand-in's daemon.
trap 'stop_left_over $first $running $early $odd; "$TARNWICK_NODE" "$agent_script" daemon stop >/dev/null 2>&1' EXIT

if [ "$part" = first-starts ]; then
  # 1. First run.
  "$tray" >"$work/first.out" 2>"$work/first.err" &
  first=$!
  check "the first run opens the manager page from our own scheme" wait_for 90 loads_reach 1
  check "the page calls a command through the real window and gets its value" \
    wait_for 30 mode_replies_reach 1
  check "the first run writes tray.json" \
    grep -q '"autostartInitialized":true' "$settings"
  check "the first run turns launch at login on" grep -q '^Exec=.*tarnwick-tray --hidden$' "$autostart"
  helper=$(window_process "$first")
  check "the window is a window process of the tray" [ -n "$helper" ]
  check "the window's web processes are the window process's" has_web_processes "${helper:-0}"
  check "with the window open, the tray maps no web engine or GL driver" maps_no_window_stack "$first"
  check "the tray's own GL setting does not reach the window process" lacks_gdk_gl "${helper:-0}"
  if [ -n "${TARNWICK_SMOKE_SCREENSHOT:-}" ] && command -v import >/dev/null; then
    sleep 1 && import -window root "$TARNWICK_SMOKE_SCREENSHOT" || true
  fi
  kill -TERM "$first"
  check "SIGTERM ends the first run with 0" ends_with "$first" 0
  check "the window process ends with the tray" wait_for 30 all_ended ${helper:-0}
  check "a first start with its window open prints nothing on stderr" [ ! -s "$work/first.err" ]
  first=

  # 2. A first start whose data folder cannot be written: read-only, then full, and then with the
  # cache folder full too (where the web engine would keep what our pages never need). A mount
  # namespace of its own holds a small file system on each (as root, or as a user where user
  # namespaces are open).
  namespace=(unshare -m --propagation private)
  [ "$(id -u)" -eq 0 ] || namespace=(unshare -rm --propagation private)
  if "${namespace[@]}" true 2>/dev/null; then
    cp "$settings" "$work/tray.json"
    for folders in "data:ro" "data:size=8k" "data+cache:size=8k"; do
      mount_options=${folders#*:}
      mounted=("$data")
      what="its data folder mounted $mount_options"
      if [ "${folders%%:*}" = data+cache ]; then
        mounted+=("$XDG_CACHE_HOME")
        what="its data and cache folders mounted $mount_options"
      fi
      rm -rf "$data" && mkdir -p "$data"
      : >"$TARNWICK_TEST_LOAD_LOG"
      # shellcheck disable=SC2016
      "${namespace[@]}" sh -c 'o=$1 n=$2; shift 2
        while [ "$n" -gt 0 ]; do mount -t tmpfs -o "$o" tmpfs "$1" || exit 1; shift; n=$((n - 1)); done
        exec "$@"' sh "$mount_options" "${#mounted[@]}" "${mounted[@]}" "$tray" \
        >"$work/odd-${folders%%:*}-$mount_options.out" 2>"$work/odd-${folders%%:*}-$mount_options.err" &
      odd=$!
      check "a first start with $what opens its window" wait_for 90 mode_replies_reach 1
      sleep 1  # what a slow start would print comes now
      kill -TERM "$odd"
      check "SIGTERM ends the start with $what" ends_with "$odd" 0
      odd=
      check "a first start with $what prints nothing on stderr" \
        [ ! -s "$work/odd-${folders%%:*}-$mount_options.err" ]
    done
    rm -rf "$data" && mkdir -p "$data"
    cp "$work/tray.json" "$settings"
  else
    echo "note: no mount namespace here; the read-only and full data folders are not tried"
  fi
  : >"$TARNWICK_TEST_LOAD_LOG"

  # 5. SIGTERM the moment a start holds the instance lock, while the toolkit is still starting.
  "$tray" --hidden >"$work/early.out" 2>"$work/early.err" &
  early=$!
  for _ in $(seq 1 20000); do holds_lock "$early" && break; done
  kill -TERM "$early"
  check "SIGTERM right after launch ends the tray with 0" ends_with "$early" 0
elif [ "$part" = odd-starts ]; then
  # 6. Started with SIGCHLD ignored (exec keeps it: no wait would find a child), then with its
  # standard descriptors closed (the next files opened would take them). A first run, then a later
  # start without --hidden: both open the window.
  for way in ignore-sigchld close-stdio; do
    : >"$TARNWICK_TEST_LOAD_LOG"
    "$odd_start" "$way" "$tray" >"$work/$way.out" 2>"$work/$way.err" &
    odd=$!
    check "started with $way, the tray opens a window whose page gets its answers" \
      wait_for 90 mode_replies_reach 1
    helper=$(window_process "$odd")
    check "started with $way, the window is a window process of the tray" [ -n "$helper" ]
    check "started with $way, the tray has SIGCHLD at its default" sigchld_at_default "$odd"
    check "started with $way, the window process has SIGCHLD at its default" \
      sigchld_at_default "${helper:-0}"
    if [ "$way" = close-stdio ]; then
      check "started with its descriptors 0-2 closed, the tray has them on /dev/null" stdio_on_null "$odd"
      check "started with its descriptors 0-2 closed, the window process has them on /dev/null" \
        stdio_on_null "${helper:-0}"
    else
      sleep 1  # what a slow start would print comes now
      check "started with $way, the tray prints nothing on stderr" [ ! -s "$work/$way.err" ]
    fi
    kill -TERM "$odd"
    check "SIGTERM ends the tray started with $way with 0" ends_with "$odd" 0
    odd=
    check "started with $way, the window process ends with the tray" wait_for 30 all_ended ${helper:-0}
  done
else
  # A later start: the first run has taken place.
  mkdir -p "$data"
  echo '{"autostartInitialized":true}' >"$settings"

  # 3. A start at login, then a second launch without a display.
  "$tray" --hidden >"$work/login.out" 2>"$work/login.err" &
  running=$!
  check "the start at login becomes the running instance" wait_for 60 holds_lock "$running"
  sleep 2  # let its start-up run: an engine loaded early would be mapped by now
  check "with no window opened, the tray maps no web engine or GL driver" maps_no_window_stack "$running"
  check "with no window opened, there is no window process" no_window_process "$running"
  env -u DISPLAY DESKTOP_STARTUP_ID=smoke-launch_TIME1234 "$tray" >"$work/second.out" 2>"$work/second.err"
  second=$?
  check "the second launch exits 0 without a display" [ "$second" -eq 0 ]
  check "the running instance opens its window for the second launch" wait_for 90 loads_reach 1
  check "the window is presented with the second launch's activation token" \
    wait_for 30 startup_id_is "smoke-launch_TIME1234"
  check "the second launch printed nothing" [ ! -s "$work/second.err" ]
  helper=$(window_process "$running")
  check "the window runs in a window process of the tray" [ -n "$helper" ]
  env -u DISPLAY DESKTOP_STARTUP_ID=smoke-again_TIME5678 "$tray" >"$work/again.out" 2>"$work/again.err"
  check "a launch while the window shows presents it with its own token" \
    wait_for 30 startup_id_is "smoke-again_TIME5678"
  same_window() { [ "$(page_loads)" -eq 1 ] && [ "$(window_process "$running")" = "$helper" ]; }
  check "the window shown again is the same window, in the same process" same_window
  web=$(tree "${helper:-0}" | tail -n +2 | tr '\n' ' ')  # the engine's processes, however deep
  check "the window can be closed" wait_for 10 "$close_window" "Tarnwick Agent"
  check "closing the window ends the window process and its web processes" \
    wait_for 30 all_ended ${helper:-0} $web
  check "the tray keeps running with its window closed" holds_lock "$running"
  check "after its window has closed, the tray maps no web engine or GL driver" \
    maps_no_window_stack "$running"
  "$tray" >"$work/third.out" 2>"$work/third.err"
  check "a further launch opens the window again" wait_for 90 loads_reach 2

  # 4. The window process killed while a command of its page is under way.
  "$TARNWICK_NODE" "$agent_script" daemon start >/dev/null
  echo '{"paths":{"GET /api/manager":{"delayMs":20000}}}' >"$scenario"
  wait_for 10 "$close_window" "Tarnwick Agent"
  wait_for 30 no_window_process "$running"
  "$tray" >"$work/fourth.out" 2>"$work/fourth.err"
  check "the page's slow command reaches the agent" wait_for 90 manager_asked
  helper=$(window_process "$running")
  replies=$(mode_replies)
  kill -KILL "${helper:-0}"
  check "the killed window process is gone" wait_for 30 no_window_process "$running"
  polls=$(state_polls)
  check "the tray keeps polling the agent after its window process was killed" \
    wait_for 30 state_polls_reach $((polls + 2))
  check "the tray keeps running after its window process was killed" holds_lock "$running"
  rm -f "$scenario"
  "$tray" >"$work/fifth.out" 2>"$work/fifth.err"
  check "a launch after the kill opens a working window again" \
    wait_for 90 mode_replies_reach $((replies + 1))
  check "the new window runs in a new window process" has_window_process "$running"
  kill -TERM "$running"
  check "SIGTERM ends the running instance with 0" ends_with "$running" 0
  running=
fi

[ "$failures" -eq 0 ] || { show_logs; exit 1; }
