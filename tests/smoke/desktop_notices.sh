#!/usr/bin/env bash
# The tray's notifications as the session bus carries them (dbus-monitor reads each Notify call),
# on a private desktop whose notification server is the stand-in (run it through with_desktop.sh
# --standins). PART is one of:
#   notifications  a notice carries the program's icon (our copy's file, or its name once the icon
#                  theme is installed), the desktop-entry hint and a default action; a click on it
#                  opens the manager window with the click's activation token; a desktop with a
#                  tray area gets no notice that it has none
#   no-tray-area   (with --no-tray-area) the one notice that the program runs without an icon, and
#                  a click on it opens the window
#   window-fails   a window that cannot open (its program missing, or ending before its page
#                  loads) is said once on stderr and in a notification naming the reason
# Usage: desktop_notices.sh TARNWICK_TRAY STANDIN_AGENT_SCRIPT PART
set -uo pipefail

tray=$1
agent_script=$2
part=$3
case "$part" in
  notifications | no-tray-area | window-fails) ;;
  *) echo "desktop_notices.sh: PART must be notifications, no-tray-area or window-fails" >&2; exit 2 ;;
esac
work="$HOME/notices"
mkdir -p "$work" "$XDG_DATA_HOME/dev.tarnwick.tray"
source "$(dirname "$0")/smoke_helpers.sh"
use_standin_agent "$agent_script" "$work/load.log"
settings="$XDG_DATA_HOME/dev.tarnwick.tray/tray.json"
running_notice="Tarnwick is running — open it from your applications"
failed_notice="Tarnwick could not open its window"


tray_pid=
notification_monitor=
trap 'stop_left_over $tray_pid; kill $notification_monitor 2>/dev/null' EXIT
watch_notifications "$work/monitor.log"

page_loaded() { grep -qx "loaded tarnwick://localhost/index.html" "$TARNWICK_TEST_LOAD_LOG" 2>/dev/null; }
# The startup id the manager window carries on the X server (no window manager reparents it).
startup_id_is() {
  local id
  id=$(xwininfo -root -tree | awk '/"Tarnwick Agent"/ { print $1; exit }')
  [ -n "$id" ] && [ "$(xprop -id "$id" _NET_STARTUP_ID)" = "_NET_STARTUP_ID(UTF8_STRING) = \"$1\"" ]
}
click_notice() {  # click_notice ID TOKEN: the user clicks the notice's body
  gdbus call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications \
    --method dev.tarnwick.StandIn.Click "$1" "$2" >/dev/null
}
contains() { [[ "$1" == *"$2"* ]]; }
stop_tray() {
  kill -TERM "$tray_pid"
  check "SIGTERM ends the tray with 0" ends_with "$tray_pid" 0
  tray_pid=
}

case "$part" in
notifications)
  # A later start of an older installation: its one-time notice.
  echo '{"autostartInitialized":true}' >"$settings"
  started=$SECONDS
  "$tray" --hidden >"$work/tray.out" 2>"$work/tray.err" &
  tray_pid=$!
  notice="Code on this computer with Tarnwick"
  check "the notice reaches the notification server" wait_for 60 notices_reach "$notice" 1
  check "it names the program" [ "$(field "$notice" 1)" = Tarnwick ]
  icon=$(field "$notice" 2)
  check "its icon is the program's, from the tray's copy of its icon theme" \
    [ "$icon" = "$XDG_CACHE_HOME/dev.tarnwick.tray/icons/hicolor/48x48/apps/dev.tarnwick.tray.png" ]
  check "that icon is there" [ -s "$icon" ]
  check "it names the desktop entry" [ "$(field "$notice" 6)" = dev.tarnwick.tray ]
  check "its default action opens the manager" [ "$(field "$notice" 5)" = "default Open Manager" ]
  check "no window opens before the click" [ ! -e "$TARNWICK_TEST_LOAD_LOG" ]
  click_notice 1 notice-click_TIME42
  check "a click on it opens the manager window" wait_for 90 page_loaded
  check "the window is presented with the click's activation token" \
    wait_for 30 startup_id_is notice-click_TIME42
  # Past the wait for a tray area, which the stand-in's watcher has.
  sleep $((started + 13 - SECONDS > 0 ? started + 13 - SECONDS : 0))
  check "a desktop with a tray area gets no notice that it has none" [ "$(notices "$running_notice")" -eq 0 ]
  stop_tray

  # With the icon theme installed where the desktop looks, the icon goes by its name.
  mkdir -p "$XDG_DATA_HOME/icons"
  cp -r "$(dirname "$0")/../../icons/hicolor" "$XDG_DATA_HOME/icons/"
  rm -f "$settings" && echo '{"autostartInitialized":true}' >"$settings"
  "$tray" --hidden >>"$work/tray.out" 2>>"$work/tray.err" &
  tray_pid=$!
  check "the second start's notice arrives" wait_for 60 notices_reach "$notice" 2
  second_icon() { notify_calls | awk -F'|' -v s="$notice" '$3 == s { icon = $2 } END { print icon }'; }
  check "an installed icon is named" [ "$(second_icon)" = dev.tarnwick.tray ]
  stop_tray
  check "the tray printed nothing" [ ! -s "$work/tray.err" ]
  ;;

no-tray-area)
  echo '{"appMode":"agent","autostartInitialized":true}' >"$settings"
  "$tray" --hidden >"$work/tray.out" 2>"$work/tray.err" &
  tray_pid=$!
  check "without a tray area the program says it is running" wait_for 60 notices_reach "$running_notice" 1
  check "that notice comes from the program" [ "$(field "$running_notice" 1)" = Tarnwick ]
  sleep 5
  check "it says so once" [ "$(notices "$running_notice")" -eq 1 ]
  check "and nothing else" [ "$(notify_calls | wc -l)" -eq 1 ]
  click_notice 1 ""
  check "a click on the notice opens the manager window" wait_for 90 page_loaded
  stop_tray
  check "the tray printed nothing" [ ! -s "$work/tray.err" ]
  ;;

window-fails)
  echo '{"appMode":"agent","autostartInitialized":true}' >"$settings"
  # A copy of the tray whose window program is missing, then one whose window program ends at once.
  moved="$HOME/moved"
  mkdir -p "$moved"
  cp "$tray" "$moved/tarnwick-tray"
  exits_at_once="$HOME/exits-at-once"
  mkdir -p "$exits_at_once"
  cp "$tray" "$exits_at_once/tarnwick-tray"
  printf '#!/bin/sh\nexit 3\n' >"$exits_at_once/tarnwick-tray-window"
  chmod +x "$exits_at_once/tarnwick-tray-window"
  n=0
  for copy in "$moved" "$exits_at_once"; do
    n=$((n + 1))
    "$copy/tarnwick-tray" >"$work/tray-$n.out" 2>"$work/tray-$n.err" &
    tray_pid=$!
    check "a window that cannot open is said in a notification ($copy)" \
      wait_for 60 notices_reach "$failed_notice" "$n"
    reason=$(notify_calls | awk -F'|' -v s="$failed_notice" '$3 == s { r = $4 } END { print r }')
    echo "info: $reason"
    case "$copy" in
      "$moved") check "the notification names the missing program" contains "$reason" tarnwick-tray-window ;;
      *) check "the notification says the window process ended before its page loaded" \
        [ "$reason" = "the window process ended with status 3 before its page loaded" ] ;;
    esac
    sleep 2  # a second report would come now
    check "it is said once on stderr, with the same reason" \
      [ "$(cat "$work/tray-$n.err")" = "the window could not open: $reason" ]
    check "and once in a notification" [ "$(notices "$failed_notice")" -eq "$n" ]
    stop_tray
  done
  ;;
esac

if [ "$failures" -ne 0 ]; then
  for f in "$work"/*.err; do echo "--- $f"; tail -n 20 "$f"; done
  echo "--- Notify calls"; notify_calls
  exit 1
fi
