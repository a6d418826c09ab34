#!/usr/bin/env bash
# How long the manager window takes to open, on one private desktop, the way a person sees it:
# from the request ("Open Manager" chosen in the tray's menu, or a second launch of the program)
# to the window mapped, to the page's first bridge call answered, and to the page's first painted
# frame (the window shows once its page reports it). The tray is started hidden against a signed-in
# stand-in agent (the overview, two sessions and three ports), then opened:
#   - first after start: the first open of a tray just started;
#   - then opens from the menu and by a second launch in turn, each once the last window's
#     processes have all ended.
# Menu opens do what a panel does: the menu shows (AboutToShow, "opened"), MENU_OPEN_MS later the
# item is chosen. Beside it, the reference: a bare web view window of the same size showing an
# empty page (bench_window_open_bare), started the same way, fresh each time, after each of our
# opens; and, where the engine's sandbox works, the same bare window with its web process in that
# sandbox, as ours runs. Then the memory at rest: the tray before any open, and its tree after the
# last close and after a menu opened without a choice, 5, 30 and 60 s later.
# With TARNWICK_BENCH_REFERENCE_TRAY naming another build's tarnwick-tray (for example of the main
# branch), that tray is measured the same way in the same run, beside ours.
# Run it through tests/smoke/with_desktop.sh (a private X server, D-Bus session and HOME).
# Usage: run_window_open.sh TARNWICK_TRAY OPEN_WATCH BARE_WINDOW STANDIN_AGENT_SCRIPT STORAGE_PROBE
#                           X_CLOSE_WINDOW [OPENS [MENU_OPEN_MS]]
set -euo pipefail

ours=$1
watch=$2
bare=$3
agent_script=$4
probe=$5
close_window=$6
opens=${7:-6}
menu_open_ms=${8:-300}
reference=${TARNWICK_BENCH_REFERENCE_TRAY:-}
here=$(dirname "$0")
tray=$ours
bare_title="Bare web view"
source "$here/../process_tree.sh"
source "$here/../page_window.sh"
source "$here/../../tests/smoke/panel.sh"

cleanup() {
  stop_tray
  node "$agent_script" daemon stop >/dev/null 2>&1 || true
}
trap cleanup EXIT

# The reference renders as our window program chooses to where there is no GPU.
bare_environment=()
if ! ls /dev/dri/renderD* >/dev/null 2>&1; then
  bare_environment=(GDK_GL=disable WEBKIT_DISABLE_COMPOSITING_MODE=1)
fi

rows=()     # "BUILD|KIND|MAP|REPLY|PAINTED" per open
memory=()   # "BUILD|MOMENT|RSS|PSS|PROCESSES" (KiB)
window_processes() { tree "$tray_pid" | tail -n +2 | wc -l; }
no_window_processes() { [ "$(window_processes)" -eq 0 ]; }

# Our window's web processes run in the engine's sandbox wherever bwrap can start one (the window
# program tries the same); the reference is then measured both without and within it.
sandbox_works() {
  [ -z "${WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS:-}" ] && [ -x /usr/bin/xdg-dbus-proxy ] &&
    /usr/bin/bwrap --ro-bind / / --unshare-pid --unshare-net --unshare-uts --unshare-ipc \
      --proc /proc --dev /dev --die-with-parent /bin/true >/dev/null 2>&1
}
bare_kinds=("fresh start")
sandbox_works && bare_kinds+=("in the sandbox")

# The reference, opened after each of ours, so that a busy moment of the machine falls on both.
open_bare() {
  local out kind flags
  for kind in "${bare_kinds[@]}"; do
    flags=()
    [ "$kind" = "in the sandbox" ] && flags=(--sandbox)
    out=$(env "${bare_environment[@]}" "$watch" "$bare_title" "$TARNWICK_TEST_LOAD_LOG" \
      run "$bare" "${flags[@]}" "$bare_title") || fail "the bare web view did not open ($kind)"
    read -r _ map _ _ _ painted <<<"$out"
    rows+=("bare web view|$kind|$map|-|$painted")
  done
}

open_once() {  # open_once BUILD KIND HOW: HOW is menu or launch
  local out
  if [ "$3" = menu ]; then
    out=$("$watch" "$title" "$TARNWICK_TEST_LOAD_LOG" menu "$bus_name" "$item/Menu" "Open Manager" \
      "$menu_open_ms") || fail "$1 $2: the window did not open from the menu"
  else
    out=$("$watch" "$title" "$TARNWICK_TEST_LOAD_LOG" run "$tray") ||
      fail "$1 $2: the window did not open for a second launch"
  fi
  read -r _ map _ reply _ painted <<<"$out"
  rows+=("$1|$2|$map|$reply|$painted")
  sleep 1  # the page settles, as a person looks at it
  wait_until 10 "$close_window" "$title" || fail "the window could not be closed"
  open_bare
}
note_memory() {  # note_memory BUILD MOMENT
  read -r r p _ n <<<"$(memory_kib "$tray_pid")"
  memory+=("$1|$2|$r|$p|$n")
}
rest_memory() {  # rest_memory BUILD WHAT: the tree 5, 30 and 60 s after WHAT
  sleep 5
  note_memory "$1" "5 s $2"
  sleep 25
  note_memory "$1" "30 s $2"
  sleep 30
  note_memory "$1" "60 s $2"
}
menu_shown_and_left() {  # what a panel sends when its menu opens and closes without a choice
  menu_call AboutToShow 0
  menu_call Event 0 opened '<0>' 0
  sleep 0.5
  menu_call Event 0 closed '<0>' 0
}
menu_call() {  # menu_call METHOD ARGUMENT...
  bus --dest "$bus_name" --object-path "$item/Menu" --method "com.canonical.dbusmenu.$1" \
    "${@:2}" >/dev/null
}

# Opens from the menu and by a second launch in turn, each once the last window's processes have
# ended.
open_series() {  # open_series BUILD
  local i how
  for i in $(seq 1 $((2 * opens))); do
    wait_until 90 no_window_processes || fail "$1: the window's processes outlived the window"
    sleep 1
    how=menu
    [ $((i % 2)) -eq 0 ] && how=launch
    open_once "$1" "$how" "$how"
  done
}

measure_tray() {  # measure_tray BUILD TRAY
  local build=$1
  tray=$2
  : >"$TARNWICK_TEST_LOAD_LOG"
  "$tray" --hidden >"$HOME/$build.out" 2>"$HOME/$build.err" &
  tray_pid=$!
  wait_until 60 find_bus_name || fail "$build: the tray's icon never reached the bus"
  polled() { grep -q '"path":"/api/state"' "$agent_dir/standin-log.jsonl"; }
  wait_until 30 polled || fail "$build: the tray never polled the agent"
  sleep 5
  note_memory "$build" "before any open"

  open_once "$build" "first after start (menu)" menu
  open_series "$build"
  rest_memory "$build" "after a close"
  menu_shown_and_left
  rest_memory "$build" "after a menu left"
  stop_tray
}

load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
seed_home
sign_in
busy_state
measure_tray ours "$ours"
[ -n "$reference" ] && measure_tray reference "$reference"

# "median (min–max)" of a column (3 map, 4 reply, 5 painted) over the rows of one build and kind
# ("*": every kind).
figures() {  # figures BUILD KIND COLUMN
  printf '%s\n' "${rows[@]}" | awk -F'|' -v b="$1" -v k="$2" -v c="$3" '
    $1 == b && (k == "*" || $2 == k) && $c != "-" { print $c }' |
    sort -n | awk '{ v[NR] = $1 } END {
      if (!NR) { print "-"; exit }
      m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      if (NR == 1) printf "%d\n", m; else printf "%d (%d–%d)\n", m, v[1], v[NR] }'
}
printf 'opening the manager window: ms from the request, median (min–max) of %d opens a kind\n' "$opens"
printf 'the bare web view opened after each of them\n'
printf 'menu opens choose the item %d ms after the menu shows; ' "$menu_open_ms"
printf 'the window is closed 1 s after it paints\n'
printf '%-10s %-30s %18s %18s %18s\n' "build" "open" "mapped" "first reply" "painted"
builds=ours
[ -n "$reference" ] && builds="ours reference"
for build in $builds; do
  for kind in "first after start (menu)" menu launch "*"; do
    label=$kind
    [ "$kind" = menu ] && label="from the menu"
    [ "$kind" = launch ] && label="by a second launch"
    [ "$kind" = "*" ] && label="every open"
    printf '%-10s %-30s %18s %18s %18s\n' "$build" "$label" "$(figures "$build" "$kind" 3)" \
      "$(figures "$build" "$kind" 4)" "$(figures "$build" "$kind" 5)"
  done
done
for kind in "${bare_kinds[@]}"; do
  printf '%-10s %-30s %18s %18s %18s\n' "reference" "bare web view, $kind" \
    "$(figures "bare web view" "$kind" 3)" "-" "$(figures "bare web view" "$kind" 5)"
done

printf '\nmemory at rest, summed over the tray'"'"'s tree (RSS MiB / PSS MiB, processes)\n'
for row in "${memory[@]}"; do
  IFS='|' read -r build moment r p n <<<"$row"
  awk -v b="$build" -v m="$moment" -v r="$r" -v p="$p" -v n="$n" \
    'BEGIN { printf "%-10s %-28s %7.1f / %6.1f  (%d)\n", b, m, r / 1024, p / 1024, n }'
done
printf '\ngoals: the median of every open to the painted frame <= 500 ms on a quiet machine, and\n'
printf '  never more than 200 ms over the bare web view (its web process in the sandbox, as ours,\n'
printf '  where the sandbox works); memory at rest back to the figure before any open within 60 s\n'
printf 'times are polled every 2 ms; load average at the start: %s, at the end: %s\n' \
  "$load_at_start" "$(cut -d' ' -f1-3 /proc/loadavg)"
