#!/usr/bin/env bash
# The manager window's web engine in the real tray (run it through with_desktop.sh --standins).
# PART is one of:
#   sandboxed        the page's web process runs in the engine's sandbox: namespaces of its own
#                    (and a user namespace of its own for a user other than root), no sight of a
#                    file in the home folder nor of the session bus's socket, only the engine's
#                    proxy of that bus; nothing on stderr
#   without-sandbox  where bwrap cannot make namespaces (a user namespace whose limit is 0, with no
#                    capabilities: a container without user namespaces), and where the engine's bus
#                    proxy is missing, the window opens all the same, its web process in the tray's
#                    namespaces, and one line on stderr says so
#   crashes          the window's web process killed: a new one loads the page on the same route
#                    and it paints within 10 s, one line on stderr saying so; the third kill within
#                    a minute closes the window, said once on stderr and in a notification, and a
#                    later launch opens a working window again
# Usage: web_engine_smoke.sh TARNWICK_TRAY STANDIN_AGENT_SCRIPT STORAGE_PROBE X_CLICK PART
set -uo pipefail

tray=$1
agent_script=$2
probe=$3
click=$4
part=$5
case "$part" in
  sandboxed | without-sandbox | crashes) ;;
  *) echo "web_engine_smoke.sh: PART must be sandboxed, without-sandbox or crashes" >&2; exit 2 ;;
esac
# ctest counts this as skipped (SKIP_RETURN_CODE).
skip() { echo "skipped: $1"; exit 77; }

work="$HOME/engine"
mkdir -p "$work" "$XDG_DATA_HOME/dev.tarnwick.tray"
source "$(dirname "$0")/smoke_helpers.sh"
use_standin_agent "$agent_script" "$work/load.log"
printf '{"appMode":"agent","autostartInitialized":true}\n' >"$XDG_DATA_HOME/dev.tarnwick.tray/tray.json"
"$probe" write tarnwick.tour.tray.v1 1  # the tour's dimming would hide the page

title="Tarnwick Agent"
count() {  # count LINE: lines of the load log that are exactly LINE
  local n
  n=$(grep -cx "$1" "$TARNWICK_TEST_LOAD_LOG" 2>/dev/null) || true
  echo "${n:-0}"
}
loads_reach() { [ "$(count "loaded tarnwick://localhost/index.html${2:-}")" -ge "$1" ]; }  # N [#ROUTE]
window_process() { pgrep -P "$tray_pid" -x tarnwick-tray-w | head -n 1; }
window_web_processes() { local w; w=$(window_process); [ -n "$w" ] && web_processes "$w"; }
one_web_process() { [ "$(window_web_processes | wc -w)" -eq 1 ]; }
no_window_process() { [ -z "$(window_process)" ]; }
namespace() { readlink "/proc/$1/ns/$2"; }  # namespace PID NAME
own_namespaces() {  # own_namespaces PID NAME...: none of them is the tray's
  local pid=$1 name; shift
  for name in "$@"; do [ "$(namespace "$pid" "$name")" != "$(namespace "$tray_pid" "$name")" ] || return 1; done
}
tray_namespaces() {  # tray_namespaces PID NAME...: each of them is the tray's
  local pid=$1 name; shift
  for name in "$@"; do [ "$(namespace "$pid" "$name")" = "$(namespace "$tray_pid" "$name")" ] || return 1; done
}
sees() { [ -e "/proc/$1/root$2" ]; }  # sees PID PATH: PATH exists where PID looks
does_not_see() { ! sees "$@"; }
# The window's page drawn, not its bare ground: the navigation column holds text.
shot="$work/screen.png"
page_painted() {
  import -window root "$shot" 2>/dev/null || return 1
  awk -v d="$(convert "$shot" -crop 200x240+0+0 -colorspace gray -format '%[fx:standard_deviation]' info:)" \
    'BEGIN { exit !(d > 0.02) }'
}
start_tray() {  # start_tray [WRAPPER...]: the tray with its window open, until the page loads
  : >"$TARNWICK_TEST_LOAD_LOG"
  "$@" "$tray" >"$work/tray.out" 2>"$work/tray.err" &
  tray_pid=$!
  check "the page loads in the real window" wait_for 90 loads_reach 1
}
stop_tray() {
  kill -TERM "$tray_pid"
  check "SIGTERM ends the tray with 0" ends_with "$tray_pid" 0
  tray_pid=
}
# Where bwrap fails to make namespaces, as in a container without user namespaces: inside a user
# namespace of our own, no further ones may be made, and no capability is left. It becomes the
# command (exec): run it in a subshell or in the background.
without_user_namespaces() {
  exec unshare --user --map-root-user sh -c \
    'echo 0 >/proc/sys/user/max_user_namespaces &&
     exec setpriv --bounding-set=-all --inh-caps=-all --ambient-caps=-all --no-new-privs "$@"' sh "$@"
}
# The engine's bus proxy gone (a mount namespace of our own shows nothing runnable there).
without_bus_proxy() {
  exec unshare --user --map-root-user --mount sh -c \
    'mount --bind /dev/null /usr/bin/xdg-dbus-proxy && exec "$@"' sh "$@"
}
bwrap_works() { bwrap --ro-bind / / --unshare-pid --unshare-net --unshare-uts --proc /proc --dev /dev /bin/true 2>/dev/null; }

tray_pid=
notification_monitor=
trap 'stop_left_over $tray_pid; kill $notification_monitor 2>/dev/null' EXIT

case "$part" in
sandboxed)
  bwrap_works || skip "bwrap cannot make namespaces here: the without-sandbox part covers that"
  secret="$HOME/not-for-the-page.txt"
  echo "the user's own" >"$secret"
  bus=${DBUS_SESSION_BUS_ADDRESS#unix:path=}
  bus=${bus%%,*}
  start_tray
  check "the window has one web process, however deep" wait_for 30 one_web_process
  web=$(window_web_processes)
  web=${web:-0}
  spaces=(pid mnt net uts)
  [ "$(id -u)" -eq 0 ] || spaces+=(user)  # root needs no user namespace for the others
  check "the web process has namespaces of its own: ${spaces[*]}" own_namespaces "$web" "${spaces[@]}"
  check "the tray sees the file in its home folder" sees "$tray_pid" "$secret"
  check "the web process does not" does_not_see "$web" "$secret"
  if [ "${bus#/}" != "$bus" ]; then
    check "the tray sees the session bus's socket" sees "$tray_pid" "$bus"
    check "the web process does not" does_not_see "$web" "$bus"
  fi
  proxied() {
    local address
    address=$(tr '\0' '\n' <"/proc/$web/environ" | sed -n 's/^DBUS_SESSION_BUS_ADDRESS=//p')
    [ -n "$address" ] && [ "$address" != "$DBUS_SESSION_BUS_ADDRESS" ]
  }
  check "its session bus is the engine's proxy" proxied
  check "the tray printed nothing on stderr" test ! -s "$work/tray.err"
  stop_tray
  ;;

without-sandbox)
  (without_user_namespaces true 2>/dev/null) || skip "no user namespace of our own can be made here"
  for way in without_user_namespaces without_bus_proxy; do
    start_tray "$way"
    check "$way: the window has one web process" wait_for 30 one_web_process
    web=$(window_web_processes)
    check "$way: it runs in the tray's namespaces" tray_namespaces "${web:-0}" pid mnt net uts user
    said_once() {
      [ "$(wc -l <"$work/tray.err")" -eq 1 ] && grep -q "^the web engine runs without its sandbox here: $1" "$work/tray.err"
    }
    case $way in
      without_user_namespaces) why="bwrap: ." ;;
      *) why="/usr/bin/xdg-dbus-proxy: " ;;
    esac
    check "$way: one line on stderr says the engine runs without its sandbox, and why" said_once "$why"
    cat "$work/tray.err"
    stop_tray
  done
  ;;

crashes)
  watch_notifications "$work/monitor.log"
  "$TARNWICK_NODE" "$agent_script" login >/dev/null
  "$TARNWICK_NODE" "$agent_script" daemon start >/dev/null
  start_tray
  check "the page paints" wait_for 30 page_painted
  check "the sessions link is clicked" wait_for 10 "$click" "$title" 60 120
  reloaded="the window's web process crashed; its page loads again"
  for kill in 1 2; do
    web=$(window_web_processes)
    kill -KILL ${web:-0}
    new_web_process() { local now; now=$(window_web_processes); [ -n "$now" ] && [ "$now" != "$web" ]; }
    check "kill $kill: a new web process within 10 s" wait_for 10 new_web_process
    check "kill $kill: it loads the page on the same route within 10 s" wait_for 10 loads_reach "$kill" "#sessions"
    check "kill $kill: and the page paints within 10 s" wait_for 10 page_painted
    check "kill $kill: stderr says so, once a kill" test "$(grep -cx "$reloaded" "$work/tray.err")" -eq "$kill"
  done
  cp "$shot" "$work/after-kill.png"
  web=$(window_web_processes)
  kill -KILL ${web:-0}
  check "the third kill within a minute closes the window" wait_for 30 no_window_process
  reason="its page stopped three times within a minute (its web process crashed)"
  notice="Tarnwick closed its window"
  check "a notification says why" wait_for 30 notices_reach "$notice" 1
  check "with the reason as its body" test "$(field "$notice" 4)" = "$reason"
  expected=$(printf '%s\n%s\n%s' "$reloaded" "$reloaded" "the window closed: $reason")
  check "stderr says each, once" test "$(cat "$work/tray.err")" = "$expected"
  sleep 2  # a second notification would come now
  check "the notification comes once" test "$(notices "$notice")" -eq 1
  "$tray" >"$work/again.out" 2>"$work/again.err"
  check "a later launch opens the window again" wait_for 90 loads_reach 2
  check "with a web process that serves it" wait_for 30 page_painted
  stop_tray
  ;;
esac

if [ "$failures" -ne 0 ]; then
  for f in "$work"/*.err; do echo "--- $f"; tail -n 20 "$f"; done
  echo "--- Notify calls"; notify_calls 2>/dev/null
  exit 1
fi
