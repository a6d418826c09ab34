#!/usr/bin/env bash
# An upgrade and a removal under a running tray, made as the package manager makes them (run it
# through with_desktop.sh --standins): the installed programs are unpacked beside the old ones
# and renamed over them while a tray started from them runs. Its next window, asked for from the
# menu or by a second launch, by a tray that never opened its window or one that did, is a
# manager page shown by the new programs: the tray restarts as the new one. The agent runs on throughout, launch at
# login and the settings stay as they were, and switching launch at login works between the
# replacement and the restart. Then the programs are removed: asking for the window gets one
# notification saying so.
# The programs go where the build was configured to put them (the ci preset has the package's
# /usr, the window program's folder absolute), below a folder of the test's own.
# Usage: upgrade_test.sh CMAKE BUILD_DIR STANDIN_AGENT_SCRIPT X_CLOSE_WINDOW PREFIX WINDOW_PROGRAM_DIR
set -uo pipefail

cmake=$1
build=$2
agent_script=$3
close_window=$4
configured_prefix=$5
window_dir=${6#"$configured_prefix"/}
app=dev.tarnwick.tray
work="$HOME/upgrade"
mkdir -p "$work"
source "$(dirname "$0")/../smoke/smoke_helpers.sh"
source "$(dirname "$0")/../smoke/panel.sh"

root="$work/root"
prefix="$root$configured_prefix"
tray_program="$prefix/bin/tarnwick-tray"
window_program="$prefix/$window_dir/tarnwick-tray-window"
programs=(bin/tarnwick-tray bin/tarnwick-hook "$window_dir/tarnwick-tray-window")

install_into() {  # install_into DESTDIR
  DESTDIR="$1" "$cmake" --install "$build" >"$work/install.log" 2>&1
}
# What the package manager does for each file: the new one beside it, renamed over it, so a
# program that runs keeps its own (now deleted) file.
replace_programs() {
  local staging="$work/staging" file
  rm -rf "$staging"
  install_into "$staging" || return 1
  for file in "${programs[@]}"; do
    cp -p "$staging$configured_prefix/$file" "$prefix/$file.dpkg-new" || return 1
    mv -f "$prefix/$file.dpkg-new" "$prefix/$file" || return 1
  done
}
remove_programs() { local file; for file in "${programs[@]}"; do rm -f "$prefix/$file"; done; }

# The tray that runs now (the restarted one is no child of ours) and its window program.
running_tray() { pgrep -f -x "$tray_program( .*)?" | head -n 1; }
window_process_of() { pgrep -P "$1" -f "^$window_program" | head -n 1; }
no_window_process() { [ -z "$(window_process_of "$1")" ]; }
# A process runs the file now at PATH, not one replaced or removed since it started.
runs_file() {  # runs_file PID PATH
  [ "$(readlink "/proc/$1/exe")" = "$2" ] && [ "$(stat -L -c %i "/proc/$1/exe")" = "$(stat -c %i "$2")" ]
}
loads() { local n; n=$(grep -cx "loaded tarnwick://localhost/index.html" "$TARNWICK_TEST_LOAD_LOG" 2>/dev/null); echo "${n:-0}"; }
loads_reach() { [ "$(loads)" -ge "$1" ]; }
# The manager window is shown by the new tray's own window program, of the installed build.
new_window_shows() {  # new_window_shows LOADS_BEFORE
  local tray wp
  loads_reach $(($1 + 1)) || return 1
  tray=$(running_tray) && [ -n "$tray" ] || return 1
  wp=$(window_process_of "$tray") && [ -n "$wp" ] || return 1
  runs_file "$tray" "$tray_program" && runs_file "$wp" "$window_program"
}
# What a panel sends when the user chooses the item. The tray rebuilds its menu after a switch, so
# a click that met an item the new menu no longer has is made again on the new one.
choose() { wait_for 10 click "$1"; }
window_shown() { xwininfo -root -tree | grep -q '"Tarnwick Agent"'; }
close_manager_window() {
  "$close_window" "Tarnwick Agent" >/dev/null 2>&1
  wait_for 30 window_gone
}
window_gone() { ! window_shown; }
gone() { ! kill -0 "$1" 2>/dev/null; }
agent_pid() { sed -nE 's/.*"pid":([0-9]+).*/\1/p' "$HOME/.tarnwick/control.json"; }
agent_starts_and_stops() { grep -c '"argv":\["daemon","\(start\|stop\|restart\)"' "$agent_log" 2>/dev/null || true; }

check "the programs install into the prefix" install_into "$root"
use_standin_agent "$agent_script" "$work/load.log"
agent_log="$HOME/.tarnwick/standin-log.jsonl"
"$TARNWICK_NODE" "$agent_script" daemon start >/dev/null
agent=$(agent_pid)
mkdir -p "$XDG_DATA_HOME/$app" "$XDG_CONFIG_HOME/autostart"
settings="$XDG_DATA_HOME/$app/tray.json"
echo '{"appMode":"agent","autostartInitialized":true}' >"$settings"
entry="$XDG_CONFIG_HOME/autostart/$app.desktop"
notification_monitor=
trap 'kill -TERM $(running_tray) 2>/dev/null; kill $notification_monitor 2>/dev/null; "$TARNWICK_NODE" "$agent_script" daemon stop >/dev/null 2>&1' EXIT
watch_notifications "$work/monitor.log"

# 1. Started at login, hidden; launch at login on, from the menu.
"$tray_program" --hidden >"$work/tray.out" 2>"$work/tray.err" &
first=$!
tray_pid=$first
check "the hidden tray shows its icon" wait_for 60 find_bus_name
check "launch at login switches on from the menu" choose "Launch at login"
check "its entry starts this copy" wait_for 10 grep -qx "Exec=$tray_program --hidden" "$entry"
cp "$entry" "$work/entry.before"
cp "$settings" "$work/settings.before"
before=$(agent_starts_and_stops)
check "the agent's log shows its own start" test "$before" -ge 1

# 2. Upgraded; the window, never opened, asked for from the menu.
check "the programs are replaced under the running tray" replace_programs
check "the tray runs from its deleted file" bash -c "readlink /proc/$first/exe | grep -q ' (deleted)$'"
check "launch at login switches off from the menu of the replaced tray" choose "Launch at login"
check "its entry is gone" wait_for 10 test ! -e "$entry"
check "and on again" choose "Launch at login"
check "its entry starts the installed copy again" wait_for 10 cmp -s "$entry" "$work/entry.before"
loaded=$(loads)
check "Open Manager from the menu of the replaced tray" choose "Open Manager"
check "the old tray ends, with 0" ends_with "$first" 0
check "the manager page shows in a window of the new programs" wait_for 90 new_window_shows "$loaded"
check "the window is on the display" wait_for 30 window_shown
second=$(running_tray)
echo "info: the tray restarted as pid $second (was $first); its window program says" \
  "$("$window_program" --version)"

# 3. Upgraded again, the window opened before and closed; a second launch (the applications menu).
check "the window closes" close_manager_window
check "its window process ends" wait_for 30 no_window_process "$second"
check "the programs are replaced again" replace_programs
loaded=$(loads)
"$tray_program" >"$work/launch.out" 2>"$work/launch.err"
check "the second launch hands over and ends with 0" test $? -eq 0
check "the second launch names no other copy" test ! -s "$work/launch.err"
check "the old tray ends" wait_for 30 gone "$second"
check "the manager page shows in a window of the new programs again" wait_for 90 new_window_shows "$loaded"
third=$(running_tray)

# 4. Started at login again (SIGTERM leaves the agent be), upgraded, the window never opened: a
#    second launch.
check "the window closes" close_manager_window
kill -TERM "$third"
check "SIGTERM ends the restarted tray" wait_for 30 gone "$third"
"$tray_program" --hidden >>"$work/tray.out" 2>>"$work/tray.err" &
fourth=$!
tray_pid=$fourth
check "the tray started at login again shows its icon" wait_for 60 find_bus_name
check "the programs are replaced once more" replace_programs
loaded=$(loads)
"$tray_program" >>"$work/launch.out" 2>>"$work/launch.err"
check "a second launch to the never-opened tray hands over with 0" test $? -eq 0
check "that tray ends, with 0" ends_with "$fourth" 0
check "the manager page shows from the new programs" wait_for 90 new_window_shows "$loaded"
fifth=$(running_tray)

# 5. Upgraded with the window opened before and closed: the menu.
check "the window closes" close_manager_window
check "its window process ends" wait_for 30 no_window_process "$fifth"
check "the programs are replaced a last time" replace_programs
tray_pid=$fifth
check "the restarted tray shows its icon" wait_for 60 find_bus_name
loaded=$(loads)
check "Open Manager from the menu of the tray that opened its window before" choose "Open Manager"
check "that tray ends" wait_for 30 gone "$fifth"
check "the manager page shows from the new programs, from the menu too" \
  wait_for 90 new_window_shows "$loaded"
sixth=$(running_tray)

check "the agent ran on: the same daemon" test "$(agent_pid)" = "$agent"
check "nobody started or stopped it" test "$(agent_starts_and_stops)" -eq "$before"
check "launch at login is as it was" cmp -s "$entry" "$work/entry.before"
check "the settings are as they were" cmp -s "$settings" "$work/settings.before"

# 6. Removed: the window asked for gets one notification that says so.
check "the window closes" close_manager_window
check "its window process ends" wait_for 30 no_window_process "$sixth"
remove_programs
tray_pid=$sixth
find_bus_name
removed="Tarnwick has been removed"
removed_calls() { notify_calls | grep -c "^[^|]*|[^|]*|$removed|" || true; }
check "Open Manager from the menu of the removed tray" choose "Open Manager"
removed_reach() { [ "$(removed_calls)" -ge 1 ]; }
check "a notification says it has been removed" wait_for 30 removed_reach
body=$(notify_calls | awk -F'|' -v s="$removed" '$3 == s { print $4; exit }')
check "and to quit it from its menu" \
  test "$body" = "Its window can no longer open. Quit Tarnwick from its menu, which also stops the agent."
check "once for the one request, and nothing else" test "$(notify_calls | wc -l)" -eq 1
check "no window program was started" no_window_process "$sixth"
check "the stderr of the trays says only that" \
  test "$(grep -v '^the window could not open: Tarnwick has been removed$' "$work/tray.err")" = ""

if [ "$failures" -ne 0 ]; then
  for f in "$work"/*.err; do echo "--- $f"; tail -n 20 "$f"; done
  echo "--- Notify calls"; notify_calls
  exit 1
fi
