#!/usr/bin/env bash
# The manager window's steady cost in the real tray, on one private desktop: CPU and memory of the
# tray and each process under it (web processes, a window process) over an interval, on the
# sign-in view, the overview (signed in, two sessions and three ports), the sessions view and the
# logs view (a log growing five lines a second), each with the desktop's animations on and off
# (reduced motion); beside the desktop shell's same window showing the page's markup and styles
# without its scripts (nothing polls, renders or moves).
# Run it through tests/smoke/with_desktop.sh (a private X server, D-Bus session and HOME).
# Usage: run_page_steady.sh TARNWICK_TRAY STATIC_WINDOW STANDIN_AGENT_SCRIPT STORAGE_PROBE X_CLICK [SECONDS]
set -euo pipefail

tray=$1
static=$2
agent_script=$3
probe=$4
click=$5
seconds=${6:-20}
settle=4
here=$(dirname "$0")
source "$here/../process_tree.sh"
source "$here/../page_window.sh"

cleanup() {
  stop_helpers
  stop_tray
  [ -n "${static_pid:-}" ] && { kill -TERM "$static_pid" 2>/dev/null; wait "$static_pid" 2>/dev/null; }
  node "$agent_script" daemon stop >/dev/null 2>&1 || true
}
trap cleanup EXIT

rows=()    # "VIEW|MOTION|COMM|TICKS|RSS|PSS|ANON" per process, then one "sum" row per phase
measure() {  # measure VIEW MOTION PID
  local -A start=()
  local pid comm t r p a
  while read -r pid comm t r p a; do start[$pid]=$t; done < <(processes "$3")
  sleep "$seconds"
  kill -0 "$3" 2>/dev/null || fail "$1: the program ended during the run"
  local st=0 sr=0 sp=0 sa=0 n=0
  while read -r pid comm t r p a; do
    t=$((t - ${start[$pid]:-$t}))  # a process born during the interval counts from its first look
    rows+=("$1|$2|$comm|$t|$r|$p|$a")
    st=$((st + t)); sr=$((sr + r)); sp=$((sp + p)); sa=$((sa + a)); n=$((n + 1))
  done < <(processes "$3")
  rows+=("$1|$2|sum ($n)|$st|$sr|$sp|$sa")
}

seed_home
busy_state
for motion in on reduced; do
  set_motion "$motion"
  sign_out
  start_tray "signin-$motion"
  sleep "$settle"
  measure "sign-in" "$motion" "$tray_pid"
  stop_tray

  sign_in
  start_tray "signed-in-$motion"
  sleep "$settle"
  measure "overview" "$motion" "$tray_pid"
  show_view sessions
  sleep "$settle"
  measure "sessions" "$motion" "$tray_pid"
  start_log_writer 5
  show_view logs
  sleep "$settle"
  grep -q '"path":"/api/logs' "$agent_dir/standin-log.jsonl" || fail "the logs view never asked for the log"
  measure "logs" "$motion" "$tray_pid"
  stop_helpers
  stop_tray
done

set_motion on
"$static" >"$HOME/static.out" 2>"$HOME/static.err" &
static_pid=$!
sleep "$settle"
kill -0 "$static_pid" 2>/dev/null || fail "the static window did not start"
measure "static page" "on" "$static_pid"

hz=$(getconf CLK_TCK)
cpu() { awk -v t="$1" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.2f", t * 100 / hz / s }'; }
printf 'manager window steady cost: %d s per measurement, the stand-in agent running\n' "$seconds"
printf '%-12s %-8s %-18s %8s %8s %8s %7s\n' "view" "motion" "process" "RSS MiB" "PSS MiB" "anon MiB" "CPU %"
for row in "${rows[@]}"; do
  IFS='|' read -r view motion comm t r p a <<<"$row"
  awk -v v="$view" -v m="$motion" -v c="$comm" -v r="$r" -v p="$p" -v a="$a" -v cpu="$(cpu "$t")" \
    'BEGIN { printf "%-12s %-8s %-18s %8.1f %8.1f %8.1f %7s\n", v, m, c, r / 1024, p / 1024, a / 1024, cpu }'
done
printf '\nsummed over the tree, CPU %% of one core (motion on | reduced motion):\n'
for view in sign-in overview sessions logs; do
  on= off=
  for row in "${rows[@]}"; do
    IFS='|' read -r v motion comm t r p a <<<"$row"
    [ "$v" = "$view" ] && [ "${comm%% *}" = sum ] || continue
    if [ "$motion" = on ]; then on=$(cpu "$t"); else off=$(cpu "$t"); fi
  done
  printf '  %-10s %7s | %7s\n' "$view" "$on" "$off"
done
printf 'goals: any view <= 3 %% with motion on, the sign-in view <= 2 %%, reduced motion ~1.5 %%\n'
printf 'CPU is user + system per process; the tray also runs its own status poll\n'
