#!/usr/bin/env bash
# A manager window left in the background moves its page to a fresh web process (run it through
# with_desktop.sh; the mark is 0 MiB over what a fresh page holds, below any page, and the look
# half a second). PART is one of:
#   background  the page loads again in a new web process, the old one ends, the window goes on
#               showing the page in its dark theme and the page goes on reaching the agent; with
#               the focus back, a key reaches the element the keyboard was on (the dark theme's
#               button: the left arrow picks light) without a click; while the window has the
#               focus, its page stays
#   focused     the window gets the focus back while the fresh page waits for its first poll
#               (the stand-in agent answers each late): the fresh page goes, the old web process
#               stays and the page goes on reaching the agent
#   no-loop     a window left in the background loads one fresh page and then no other: that
#               one freed nothing, and is not tried again for an hour
# so the parts run side by side.
# Usage: fresh_page_smoke.sh TARNWICK_TRAY STANDIN_AGENT_SCRIPT STORAGE_PROBE X_FOCUS X_CLICK X_KEY
#   PART
set -uo pipefail

tray=$1
agent_script=$2
probe=$3
focus=$4
click=$5
key=$6
part=${7:-}
case "$part" in
  background | focused | no-loop) ;;
  *) echo "fresh_page_smoke.sh: PART must be background, focused or no-loop, not \"$part\"" >&2; exit 2 ;;
esac
work="$HOME/fresh"
mkdir -p "$work" "$XDG_DATA_HOME/dev.tarnwick.tray"
source "$(dirname "$0")/smoke_helpers.sh"
use_standin_agent "$agent_script" "$work/load.log"
export TARNWICK_TEST_FRESH_PAGE=0,500
scenario="$HOME/.tarnwick/standin-scenario.json"

"$TARNWICK_NODE" "$agent_script" login >/dev/null
printf '{"appMode":"agent","autostartInitialized":true}\n' >"$XDG_DATA_HOME/dev.tarnwick.tray/tray.json"
"$TARNWICK_NODE" "$agent_script" daemon start >/dev/null
"$probe" write tarnwick-theme dark
"$probe" write tarnwick.tour.tray.v1 1

count() {  # count LINE: lines of the load log that are exactly LINE
  local n
  n=$(grep -cx "$1" "$TARNWICK_TEST_LOAD_LOG" 2>/dev/null) || true
  echo "${n:-0}"
}
loads() { count "loaded tarnwick://localhost/index.html"; }
loads_reach() { [ "$(loads)" -ge "$1" ]; }
loads_below() { [ "$(loads)" -lt "$1" ]; }
polls() { count "replied api 200"; }
polls_reach() { [ "$(polls)" -ge "$1" ]; }
window_process() { pgrep -P "$tray_pid" -x tarnwick-tray-w | head -n 1; }
window_web_processes() { local w; w=$(window_process); [ -n "$w" ] && web_processes "$w"; }
web_process_count() { local pids; pids=$(window_web_processes); wc -w <<<"$pids"; }
only_web_process() {  # only_web_process PID: PID is the one web process
  [ "$(window_web_processes)" = "$1" ]
}
one_new_web_process() {  # one_new_web_process OLD_PID
  local pids
  pids=$(window_web_processes)
  [ "$(wc -w <<<"$pids")" -eq 1 ] && [ "$pids" != "$1" ]
}
two_web_processes() { [ "$(web_process_count)" -eq 2 ]; }
shot="$work/screen.png"
content_intensity() {  # a point of the content column, off every text, 0 to 255
  import -window root "$shot" 2>/dev/null || return 1
  convert "$shot" -format '%[fx:int(255*p{600,300}.intensity)]' info:
}
content_is_dark() { local i; i=$(content_intensity) && [ "$i" -lt 100 ]; }
content_is_light() { local i; i=$(content_intensity) && [ "$i" -gt 200 ]; }
stays() {  # stays SECONDS COMMAND...: COMMAND holds at every look for SECONDS
  local end=$((SECONDS + $1)); shift
  while [ "$SECONDS" -lt "$end" ]; do "$@" || return 1; sleep 0.2; done
}
pick_dark() {  # a click on the dark theme's button, in the sidebar's foot
  local height
  height=$(xwininfo -name "Tarnwick Agent" | awk '/Height:/ { print $2 }')
  [ -n "$height" ] && "$click" "Tarnwick Agent" 98 $((height - 35))
}

tray_pid=
other_pid=
trap 'stop_left_over $tray_pid $other_pid; "$TARNWICK_NODE" "$agent_script" daemon stop >/dev/null 2>&1' EXIT
"$tray" >"$work/tray.out" 2>"$work/tray.err" &
tray_pid=$!
check "the page loads in the real window" wait_for 90 loads_reach 1
check "the window takes the focus" wait_for 10 "$focus" "Tarnwick Agent"
sleep 2  # a renewal begun before the focus came has ended
kept=$(loads)
loads_stay() { [ "$(loads)" -eq "$kept" ]; }
check "a focused window keeps its page" stays 4 loads_stay
check "the page shows its dark theme" wait_for 45 content_is_dark
old_web=$(window_web_processes)
check "the page has one web process" test "$(wc -w <<<"$old_web")" -eq 1

if [ "$part" = background ]; then
  # The keyboard is on the dark theme's button, which the click leaves as it is.
  check "the dark theme's button is clicked" pick_dark
  "$focus" --other "Another window" &
  other_pid=$!
  check "another window takes the focus" wait_for 10 "$focus" "Another window"
  check "the page in the background loads again, fresh" wait_for 60 loads_reach $((kept + 1))
  check "in a web process of its own, the old one ended" wait_for 30 one_new_web_process "$old_web"
  check "the window shows the page in its dark theme" wait_for 45 content_is_dark
  from=$(polls)
  check "the fresh page reaches the agent through the tray" wait_for 60 polls_reach $((from + 2))

  check "with the focus back" wait_for 10 "$focus" "Tarnwick Agent"
  check "the left arrow is pressed, with no click before it" "$key" Left
  check "it reaches the theme's buttons: the page turns light" wait_for 30 content_is_light
  sleep 2
  kept=$(loads)
  check "the window keeps its page again" stays 4 loads_stay
elif [ "$part" = focused ]; then
  # Each answer comes late, so a fresh page waits that long for its first poll, and shows the
  # same only after it.
  printf '{"paths":{"GET /api/state":{"delayMs":3000}}}\n' >"$scenario"
  "$focus" --other "Another window" &
  other_pid=$!
  check "another window takes the focus" wait_for 10 "$focus" "Another window"
  check "a fresh page starts loading in a web process of its own" wait_for 60 two_web_processes
  check "the window gets the focus back meanwhile" "$focus" "Tarnwick Agent"
  check "the fresh page's web process ends, the old one stays" wait_for 30 only_web_process "$old_web"
  check "and stays" stays 6 only_web_process "$old_web"
  check "the page still shows its dark theme" content_is_dark
  rm -f "$scenario"
  from=$(polls)
  check "the page goes on reaching the agent" wait_for 60 polls_reach $((from + 2))
else
  "$focus" --other "Another window" &
  other_pid=$!
  check "another window takes the focus" wait_for 10 "$focus" "Another window"
  check "the page in the background loads again, fresh" wait_for 60 loads_reach $((kept + 1))
  check "in a web process of its own, the old one ended" wait_for 30 one_new_web_process "$old_web"
  # Looks every half second: two minutes are 240 of them, where a page over a mark it never
  # gets below would load again every few.
  check "and no other fresh page loads" stays 120 loads_below $((kept + 2))
  echo "info: what the web process holds now: $(grep RssAnon "/proc/$(window_web_processes)/status")"
fi

kill -TERM "$tray_pid"
check "SIGTERM ends the tray with 0" ends_with "$tray_pid" 0
tray_pid=
check "the tray printed nothing on stderr" test ! -s "$work/tray.err"
[ -s "$work/tray.err" ] && head -n 20 "$work/tray.err"
[ "$failures" -eq 0 ]
