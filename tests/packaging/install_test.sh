#!/usr/bin/env bash
# The install rules, as a user's install would use them (run it through with_desktop.sh): an
# install into a temporary DESTDIR holds the programs, the desktop entry, the metainfo, the icons,
# the manual pages and the licences, and its entry and metainfo pass their validators; the
# installed tree, moved to another folder, starts a tray that opens its window from the window
# program it finds relative to itself, rewrites a launch-at-login entry whose program is gone to
# itself, and whose windows carry the application's WM_CLASS. The build's prefix and its window
# program's folder are what it was configured with (the ci preset gives the folder absolute, as
# packagers do).
# Usage: install_test.sh CMAKE BUILD_DIR STANDIN_AGENT_SCRIPT VERSION PREFIX WINDOW_PROGRAM_DIR
set -uo pipefail

cmake=$1
build=$2
agent_script=$3
version=$4
configured_prefix=$5
window_dir=${6#"$configured_prefix"/}  # inside the prefix, which is moved whole
app=dev.tarnwick.tray
work="$HOME/install"
mkdir -p "$work"
source "$(dirname "$0")/../smoke/smoke_helpers.sh"

tray=
trap 'stop_left_over $tray' EXIT

# 1. The install, laid out by GNUInstallDirs under the configured prefix.
destdir="$work/destdir"
if ! DESTDIR="$destdir" "$cmake" --install "$build" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAILED: cmake --install"
  exit 1
fi
prefix="$destdir$configured_prefix"
check "the window program's folder lies in the prefix" test "${window_dir:0:1}" != /
for file in bin/tarnwick-tray bin/tarnwick-hook "$window_dir/tarnwick-tray-window"; do
  check "the install holds an executable $file" test -x "$prefix/$file"
done
for file in share/applications/$app.desktop share/metainfo/$app.metainfo.xml \
  share/doc/tarnwick/copyright share/icons/hicolor/scalable/apps/$app.svg \
  share/man/man1/tarnwick-tray.1.gz share/man/man1/tarnwick-hook.1.gz; do
  check "the install holds $file" test -s "$prefix/$file"
done
for size in 16 22 24 32 48 64 128 256; do
  check "the install holds the ${size} px application icon" \
    test -s "$prefix/share/icons/hicolor/${size}x${size}/apps/$app.png"
done
check "nothing lands outside bin, $window_dir and share" \
  test -z "$(find "$destdir" ! -type d ! -path "$prefix/bin/*" ! -path "$prefix/$window_dir/*" \
    ! -path "$prefix/share/*")"
check "the desktop entry is valid" desktop-file-validate "$prefix/share/applications/$app.desktop"
check "the metainfo is valid" appstreamcli validate --no-net --pedantic \
  "$prefix/share/metainfo/$app.metainfo.xml"
check "the window program is not beside the installed tray" \
  test ! -e "$prefix/bin/tarnwick-tray-window"

# 2. The tree moved elsewhere, started as a later start (the first run has taken place) whose
# launch-at-login entry starts a program that is no longer there.
moved="$work/elsewhere/tarnwick"
mkdir -p "$(dirname "$moved")"
mv "$prefix" "$moved"
rm -rf "$destdir"
check "the moved hook runs" test "$("$moved/bin/tarnwick-hook" --version)" = "tarnwick-hook $version"
use_standin_agent "$agent_script" "$work/load.log"
mkdir -p "$XDG_DATA_HOME/$app" "$XDG_CONFIG_HOME/autostart"
echo '{"appMode":"agent","autostartInitialized":true}' >"$XDG_DATA_HOME/$app/tray.json"
entry="$XDG_CONFIG_HOME/autostart/$app.desktop"
printf '[Desktop Entry]\nType=Application\nName=Tarnwick\nExec=%s --hidden\n' \
  "$work/removed/bin/tarnwick-tray" >"$entry"

"$moved/bin/tarnwick-tray" >"$work/tray.out" 2>"$work/tray.err" &
tray=$!
page_loaded() { grep -qx "loaded tarnwick://localhost/index.html" "$TARNWICK_TEST_LOAD_LOG" 2>/dev/null; }
check "the moved tray opens its window with the manager page" wait_for 90 page_loaded
window_process() { ps -o pid= --ppid "$tray" | while read -r pid; do
  [ "$(readlink "/proc/$pid/exe")" = "$moved/$window_dir/tarnwick-tray-window" ] && echo "$pid"
done; }
check "its window process is the window program of the moved tree" test -n "$(window_process)"
check "the stale launch-at-login entry now starts the moved tray" \
  grep -qx "Exec=$moved/bin/tarnwick-tray --hidden" "$entry"
check "the rewritten entry names the application's icon" grep -qx "Icon=$app" "$entry"
check "the rewritten entry is valid" desktop-file-validate "$entry"

# 3. The application's WM_CLASS on the manager window and every other top-level window of ours.
window=$(xwininfo -root -tree | awk '/"Tarnwick Agent"/ { print $1; exit }')
check "the manager window is on the display" test -n "$window"
expected="WM_CLASS(STRING) = \"$app\", \"$app\""
check "the manager window's WM_CLASS is the application's" \
  test "$(xprop -id "${window:-0}" WM_CLASS 2>&1)" = "$expected"
# Ours are the windows of the tray and its window process; whatever is shown on the display is
# one of them (the web processes' own leader windows are never mapped).
ours_match() {
  local id class pid mapped owners=" $tray $(window_process) "
  for id in $(xwininfo -root -children | awk '$1 ~ /^0x/ { print $1 }'); do
    class=$(xprop -id "$id" WM_CLASS 2>/dev/null)
    pid=$(xprop -id "$id" _NET_WM_PID 2>/dev/null | awk '{ print $3 }')
    mapped=$(xwininfo -id "$id" | awk '/Map State/ { print $3 }')
    [[ "$owners" == *" ${pid:-none} "* || "$mapped" == IsViewable ]] || continue
    [ "$class" = "$expected" ] || { echo "window $id (pid ${pid:-?}, $mapped): $class"; return 1; }
  done
}
check "every other top-level window of ours, and every one shown, carries it too" ours_match

kill -TERM "$tray"
check "SIGTERM ends the moved tray with 0" ends_with "$tray" 0
tray=
check "the moved tray printed nothing on stderr" test ! -s "$work/tray.err"

if [ "$failures" -ne 0 ]; then
  for f in "$work"/*.err; do echo "--- $f"; tail -n 20 "$f"; done
  exit 1
fi
