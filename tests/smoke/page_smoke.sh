#!/usr/bin/env bash
# The real manager page in the real tray (run it through with_desktop.sh), against the stand-in
# agent: the page polls GET /api/state every 2 s through the tray's commands while the tray's own
# 3 s poll runs beside it, both reaching the agent; and the page's local storage outlives the
# process that wrote it (a stored dark theme paints the tray's page dark, and is still there
# after the tray has ended); the page sees the window lose the desktop's focus (its blinking
# cursor rests) and get it back; and a window opens whole in the dark theme: its first frames, as
# it maps, are the page's dark ground (not white), both when the desktop is dark and when the page
# was set to dark on a light desktop (the second opening, once the window has seen it); a theme
# picked in the window is the ground the next window opens on.
# Usage: page_smoke.sh TARNWICK_TRAY STANDIN_AGENT_SCRIPT STORAGE_PROBE X_FOCUS X_CLOSE_WINDOW
#   X_FIRST_FRAMES X_CLICK
set -uo pipefail

tray=$1
agent_script=$2
probe=$3
focus=$4
close_window=$5
first_frames=$6
click=$7
work="$HOME/smoke"
mkdir -p "$work" "$XDG_DATA_HOME/dev.tarnwick.tray"
source "$(dirname "$0")/smoke_helpers.sh"
use_standin_agent "$agent_script" "$work/load.log"
agent_log="$HOME/.tarnwick/standin-log.jsonl"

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

check "a window of the shell stores a value in the page's local storage" \
  "$probe" write tarnwick-theme dark
# The tour's dimming layer would darken a light page too; it has been seen.
"$probe" write tarnwick.tour.tray.v1 1
# A window program ends once its engine has written the page's data out, and the next one waits
# for it: a fresh one reads the value back at once.
reads_back() { [ "$("$probe" read "$1")" = "$2" ]; }
check "a later window reads the stored value" reads_back tarnwick-theme dark
# A web process that outlives its probe may still hold the storage when the tray's reads it.
no_probe_web_processes() {
  local pid
  for pid in $(ps -eo pid=,comm= | awk '$2 ~ /^WebKit/ { print $1 }'); do
    grep -qzx "HOME=$HOME" "/proc/$pid/environ" 2>/dev/null && return 1
  done
  return 0
}
check "the probes' web processes have ended" wait_for 30 no_probe_web_processes

tray_pid=
other_pid=
trap 'stop_left_over $tray_pid $other_pid; "$TARNWICK_NODE" "$agent_script" daemon stop >/dev/null 2>&1' EXIT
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

shot="$work/screen.png"
# A point of the content column, off every text: the dark palette's surfaces are all dark. A
# loaded machine may show the window unpainted (white) for a while, so look again until then.
look_at_content() {  # sets brightness, of that point, 0 to 255
  import -window root "$shot" 2>/dev/null || return 1
  brightness=$(convert "$shot" -format '%[fx:int(255*p{600,300}.intensity)]' info:)
}
content_is_dark() { look_at_content && [ "$brightness" -lt 100 ]; }
content_is_light() { look_at_content && [ "$brightness" -gt 200 ]; }
brightness=
check "the page in the real tray applies the stored dark theme" wait_for 45 content_is_dark
echo "info: content brightness $brightness"
[ -n "${TARNWICK_SMOKE_SCREENSHOT:-}" ] && cp "$shot" "$TARNWICK_SMOKE_SCREENSHOT"

# The brand mark's cursor, in the window's top left corner: dark on the lamp tile while it shows.
cursor_shows() {
  import -window root "$shot" 2>/dev/null || return 1
  [ "$(convert "$shot" -format '%[fx:int(255*p{36,34}.intensity)]' info:)" -lt 90 ]
}
cursor_blinks() { ! cursor_shows; }
cursor_rests() {  # a dozen looks in a row (well over its half second) all show it
  local i
  for i in $(seq 12); do cursor_shows || return 1; done
}
focused_cursor_blinks() { "$focus" "Tarnwick Agent" && wait_for 45 cursor_blinks; }
check "the focused window's cursor blinks" focused_cursor_blinks
"$focus" --other "Another window" &
other_pid=$!
check "another window takes the focus" wait_for 10 "$focus" "Another window"
check "the page sees the blur: its cursor rests, shown" wait_for 45 cursor_rests
check "with the focus back the cursor blinks again" focused_cursor_blinks

# The first frames of a window as it maps, a picture every 100 ms: the first one drawn is the
# page's dark ground (#121110) for the most part, and none is white (a white frame is nearly all
# near-white; the dark page's own text is a few pixels). A picture taken before anything is drawn
# shows Xvfb's black.
frames_are_dark() {  # frames_are_dark FILE
  awk '$1 != "white" || ($4 == "#000000" && $5 == 1) { next }
       !drawn++ && ($5 < 0.5 || $4 !~ /^#1[0-3]1[0-3]1[0-3]$/) { bad = 1 }
       $2 > 0.02 { bad = 1 }
       END { exit bad || drawn < 4 }' "$1"
}
loads() { grep -cx "loaded tarnwick://localhost/index.html" "$TARNWICK_TEST_LOAD_LOG" 2>/dev/null || true; }
loads_reach() { [ "$(loads)" -ge "$1" ]; }
# The page was set to dark on a light desktop: the first window has shown it, so the next one
# opens on that ground from its first frame. (The other window goes first: it would lie over it.)
stop_left_over $other_pid
other_pid=
check "the window can be closed" wait_for 10 "$close_window" "Tarnwick Agent"
window_gone() { ! xwininfo -name "Tarnwick Agent" >/dev/null 2>&1; }
check "the closed window goes" wait_for 30 window_gone
reopen_watching_frames() {  # reopen_watching_frames FILE: a launch opens the window, FILE its frames
  local frames_pid before
  "$first_frames" "Tarnwick Agent" 6 100 >"$1" 2>&1 &
  frames_pid=$!
  wait_for 30 grep -q watching "$1"
  before=$(loads)
  "$tray" >"$work/again.out" 2>&1
  check "a launch opens the window again" wait_for 90 loads_reach $((before + 1))
  wait "$frames_pid"
}
reopen_watching_frames "$work/frames-light-desktop.txt"
echo "info: first frames with the page set to dark on a light desktop:"; cat "$work/frames-light-desktop.txt"
check "its first frames are the page's dark ground, never white" frames_are_dark "$work/frames-light-desktop.txt"

# The user picks the light theme in that window: the next window opens on the light ground, not
# on the dark one the last opening painted. The theme switch sits in the sidebar's foot.
frames_are_light() {  # frames_are_light FILE: the first drawn is the light ground, none is dark
  awk '$1 != "white" || ($4 == "#000000" && $5 == 1) { next }
       !drawn++ && ($5 < 0.5 || $4 != "#faf8f3") { bad = 1 }
       $4 ~ /^#1[0-3]1[0-3]1[0-3]$/ && $5 > 0.02 { bad = 1 }
       END { exit bad || drawn < 4 }' "$1"
}
pick_theme() {  # pick_theme light|dark: a click on its button
  local height x
  height=$(xwininfo -name "Tarnwick Agent" | awk '/Height:/ { print $2 }')
  case $1 in light) x=64 ;; dark) x=98 ;; esac
  [ -n "$height" ] && "$click" "Tarnwick Agent" "$x" $((height - 35))
}
check "the light theme is picked in the window" pick_theme light
check "the page turns light" wait_for 30 content_is_light
# The page tells its new ground a frame after it turns, and the window process keeps it.
check "the window keeps the light ground" \
  wait_for 10 grep -qx "light #faf8f3" "$XDG_CACHE_HOME/dev.tarnwick.tray/web/page-ground"
check "the window can be closed again" wait_for 10 "$close_window" "Tarnwick Agent"
check "that window goes" wait_for 30 window_gone
reopen_watching_frames "$work/frames-picked-light.txt"
echo "info: first frames after the light theme was picked in the window:"; cat "$work/frames-picked-light.txt"
check "its first frames are the light ground the page was given, never dark" \
  frames_are_light "$work/frames-picked-light.txt"
check "the dark theme is picked again" pick_theme dark
check "the page turns dark again" wait_for 30 content_is_dark

kill -TERM "$tray_pid"
check "SIGTERM ends the tray with 0" ends_with "$tray_pid" 0
tray_pid=

# A dark desktop, with nothing remembered: the window opens on the page's dark ground at once.
rm -f "$XDG_CACHE_HOME/dev.tarnwick.tray/web/page-ground"
check "the ended tray's window goes" wait_for 30 window_gone
before=$(loads)
"$first_frames" "Tarnwick Agent" 6 100 >"$work/frames-dark-desktop.txt" 2>&1 &
frames_pid=$!
wait_for 30 grep -q watching "$work/frames-dark-desktop.txt"
GTK_THEME=Adwaita:dark "$tray" >"$work/tray-dark.out" 2>"$work/tray-dark.err" &
tray_pid=$!
wait "$frames_pid"
check "the window's page loads on a dark desktop" wait_for 90 loads_reach $((before + 1))
echo "info: first frames on a dark desktop:"; cat "$work/frames-dark-desktop.txt"
check "on a dark desktop its first frames are the page's dark ground, never white" \
  frames_are_dark "$work/frames-dark-desktop.txt"
kill -TERM "$tray_pid"
check "SIGTERM ends that tray with 0" ends_with "$tray_pid" 0
tray_pid=
check "the stored value is still there after the tray has ended" reads_back tarnwick-theme dark
check "the website data lives in the tray's data folder" \
  [ -n "$(ls -A "$XDG_DATA_HOME/dev.tarnwick.tray/web" 2>/dev/null)" ]

[ "$failures" -eq 0 ] || { tail -n 20 "$work/tray.err"; exit 1; }
