#!/usr/bin/env bash
# The manager window's steady cost in the real tray, on one private desktop: CPU and memory of the
# tray and each process under it (web processes, a window process) over an interval, and what the
# X server sees repainted in the window, on the sign-in view, the overview (signed in, two
# sessions and three ports), the sessions view and the logs view (a log growing five lines a
# second). Each view is measured with the window focused and with the desktop's animations on,
# with the window shown while another window has the focus (in the background), and focused with
# the animations off (reduced motion); beside the desktop shell's same window showing the page's
# markup and styles without its scripts (nothing polls, renders or moves).
# With TARNWICK_BENCH_REFERENCE_TRAY naming another build's tarnwick-tray (for example of the
# main branch), that tray is measured the same way in the same run, beside ours.
# Run it through tests/smoke/with_desktop.sh (a private X server, D-Bus session and HOME).
# Usage: run_page_steady.sh TARNWICK_TRAY STATIC_WINDOW STANDIN_AGENT_SCRIPT STORAGE_PROBE X_CLICK
#                           X_FOCUS X_REPAINTS [SECONDS]
set -euo pipefail

ours=$1
static=$2
agent_script=$3
probe=$4
click=$5
focus=$6
repaints=$7
seconds=${8:-20}
reference=${TARNWICK_BENCH_REFERENCE_TRAY:-}
settle=4
here=$(dirname "$0")
tray=$ours
source "$here/../process_tree.sh"
source "$here/../page_window.sh"

cleanup() {
  stop_helpers
  stop_tray
  [ -n "${static_pid:-}" ] && { kill -TERM "$static_pid" 2>/dev/null; wait "$static_pid" 2>/dev/null; }
  stop_other_window
  node "$agent_script" daemon stop >/dev/null 2>&1 || true
}
trap cleanup EXIT

rows=()    # "BUILD|VIEW|WINDOW|COMM|TICKS|RSS|PSS|ANON" per process, then one "sum" row per phase
repainted=()  # "BUILD|VIEW|WINDOW|RECTANGLES|PIXELS" per phase
measure() {  # measure BUILD VIEW WINDOW PID
  local -A start=()
  local pid comm t r p a
  to_window "$3"
  sleep "$settle"
  while read -r pid comm t r p a; do start[$pid]=$t; done < <(processes "$4")
  "$repaints" "$title" "$seconds" >"$HOME/repaints" || fail "$2: could not watch the window's repaints"
  kill -0 "$4" 2>/dev/null || fail "$2: the program ended during the run"
  local st=0 sr=0 sp=0 sa=0 n=0
  while read -r pid comm t r p a; do
    t=$((t - ${start[$pid]:-$t}))  # a process born during the interval counts from its first look
    rows+=("$1|$2|$3|$comm|$t|$r|$p|$a")
    st=$((st + t)); sr=$((sr + r)); sp=$((sp + p)); sa=$((sa + a)); n=$((n + 1))
  done < <(processes "$4")
  rows+=("$1|$2|$3|sum ($n)|$st|$sr|$sp|$sa")
  repainted+=("$1|$2|$3|$(tr ' ' '|' <"$HOME/repaints")")
}

# One tray through every view: focused with motion on, in the background, then with reduced motion.
measure_tray() {  # measure_tray BUILD TRAY
  local build=$1 motion windows
  tray=$2
  for motion in on reduced; do
    set_motion "$motion"
    windows="focused background"
    [ "$motion" = reduced ] && windows=reduced
    sign_out
    start_tray "$build-signin-$motion"
    for window in $windows; do measure "$build" "sign-in" "$window" "$tray_pid"; done
    stop_tray

    sign_in
    start_tray "$build-signed-in-$motion"
    for window in $windows; do measure "$build" "overview" "$window" "$tray_pid"; done
    show_view sessions
    for window in $windows; do measure "$build" "sessions" "$window" "$tray_pid"; done
    start_log_writer 5
    show_view logs
    for window in $windows; do measure "$build" "logs" "$window" "$tray_pid"; done
    grep -q '"path":"/api/logs' "$agent_dir/standin-log.jsonl" || fail "the logs view never asked for the log"
    stop_helpers
    stop_tray
  done
}

load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
start_other_window
seed_home
busy_state
measure_tray ours "$ours"
[ -n "$reference" ] && measure_tray reference "$reference"

set_motion on
"$static" >"$HOME/static.out" 2>"$HOME/static.err" &
static_pid=$!
wait_until 60 "$focus" "$title" || fail "the static window did not show"
kill -0 "$static_pid" 2>/dev/null || fail "the static window did not start"
measure static "static page" focused "$static_pid"

hz=$(getconf CLK_TCK)
cpu() { awk -v t="$1" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.2f", t * 100 / hz / s }'; }
printf 'manager window steady cost: %d s per measurement, the stand-in agent running\n' "$seconds"
printf '%-10s %-12s %-11s %-18s %8s %8s %8s %7s\n' "build" "view" "window" "process" "RSS MiB" "PSS MiB" "anon MiB" "CPU %"
for row in "${rows[@]}"; do
  IFS='|' read -r build view window comm t r p a <<<"$row"
  awk -v b="$build" -v v="$view" -v w="$window" -v c="$comm" -v r="$r" -v p="$p" -v a="$a" -v cpu="$(cpu "$t")" \
    'BEGIN { printf "%-10s %-12s %-11s %-18s %8.1f %8.1f %8.1f %7s\n", b, v, w, c, r / 1024, p / 1024, a / 1024, cpu }'
done

sum_of() {  # sum_of BUILD VIEW WINDOW: "CPU RSS_MiB ANON_MiB" of the phase's sum row
  local row b v w comm t r p a
  for row in "${rows[@]}"; do
    IFS='|' read -r b v w comm t r p a <<<"$row"
    [ "$b|$v|$w" = "$1|$2|$3" ] && [ "${comm%% *}" = sum ] || continue
    awk -v c="$(cpu "$t")" -v r="$r" -v a="$a" 'BEGIN { printf "%s %.0f %.1f", c, r / 1024, a / 1024 }'
    return
  done
  echo "- - -"
}
repaints_of() {  # repaints_of BUILD VIEW WINDOW: "RECTANGLES_PER_S KPIXELS_PER_S"
  local row b v w n px
  for row in "${repainted[@]}"; do
    IFS='|' read -r b v w n px <<<"$row"
    [ "$b|$v|$w" = "$1|$2|$3" ] || continue
    awk -v n="$n" -v px="$px" -v s="$seconds" 'BEGIN { printf "%.1f %.0f", n / s, px / s / 1000 }'
    return
  done
  echo "- -"
}
builds=ours
[ -n "$reference" ] && builds="ours reference"
for what in cpu repaints; do
  if [ "$what" = cpu ]; then
    printf '\nsummed over the tree, CPU %% of one core\n'
  else
    printf '\nrepainted in the window, as the X server saw it drawn: rectangles a second / thousand pixels a second\n'
  fi
  printf '%-10s %-10s %18s %18s %18s\n' "build" "view" "focused, motion on" "in the background" "reduced motion"
  for build in $builds; do
    for view in sign-in overview sessions logs; do
      cells=()
      for window in focused background reduced; do
        if [ "$what" = cpu ]; then
          read -r c _ _ <<<"$(sum_of "$build" "$view" "$window")"
          cells+=("$c")
        else
          read -r n px <<<"$(repaints_of "$build" "$view" "$window")"
          cells+=("$n / $px")
        fi
      done
      printf '%-10s %-10s %18s %18s %18s\n' "$build" "$view" "${cells[@]}"
    done
  done
  if [ "$what" = cpu ]; then
    read -r c _ _ <<<"$(sum_of static "static page" focused)"
  else
    read -r n px <<<"$(repaints_of static "static page" focused)"
    c="$n / $px"
  fi
  printf '%-10s %-10s %18s   (the floor: no scripts)\n' "static" "page" "$c"
done
printf '\nmemory of the open window, summed over the tree (RSS MiB / anonymous MiB), focused, motion on\n'
for build in $builds; do
  for view in sign-in overview sessions logs; do
    read -r _ r a <<<"$(sum_of "$build" "$view" focused)"
    printf '%-10s %-10s %6s / %s\n' "$build" "$view" "$r" "$a"
  done
done
printf '\ngoals (CPU %%, focused | background | reduced): sign-in 2 | 0.5 | 0.5, overview 10 | 1.5 | 1.5,\n'
printf '  sessions 4 | 1 | 1, logs 6 | 4 | 4\n'
printf 'CPU is user + system per process; the tray also runs its own status poll\n'
printf 'load average at the start: %s, at the end: %s\n' "$load_at_start" "$(cut -d' ' -f1-3 /proc/loadavg)"
