#!/usr/bin/env bash
# The tray's cost beside a minimal GTK program that only shows a tray icon, on one private desktop:
#   1. idle, the window never opened (tarnwick-tray --hidden, not a first run: tray.json exists);
#   2. the window open on the overview, summed over the tray's whole process tree (web processes);
#   3. idle again after the window was closed;
#   4. start-up: time to the icon on the session bus (both programs) and to the page loaded.
# Both programs run in the same environment and both skip GDK's GL probe at display open (unless
# GDK_GL is set), so neither pays for it.
# Run it through tests/smoke/with_desktop.sh (a private X server, D-Bus session and HOME).
# Usage: run_tray_idle.sh TARNWICK_TRAY MINIMAL_TRAY STANDIN_AGENT_SCRIPT X_CLOSE_WINDOW [SECONDS]
set -euo pipefail

tray=$1
minimal=$2
agent_script=$3
close_window=$4
seconds=${5:-60}
settle=5
title="Tarnwick Agent"

TARNWICK_NODE=$(command -v node)
export TARNWICK_NODE TARNWICK_CLI_ENTRY="$agent_script"
export TARNWICK_TEST_LOAD_LOG="$HOME/load.log"
agent_dir="$HOME/.tarnwick"
mkdir -p "$agent_dir/bin" "$XDG_DATA_HOME/dev.tarnwick.tray"
: >"$agent_dir/bin/tarnwick.mjs"  # the agent counts as installed: no installer run
echo '{"deviceId":"bench-device"}' >"$agent_dir/agent.json"
echo '{"tunnelConnected":true,"sessions":[{"id":"s1"}],"claudeAlerts":true}' >"$agent_dir/standin-state.json"
# Not a first run (which opens the window even with --hidden); the mode is chosen, so the window
# shows the overview.
echo '{"appMode":"agent","autostartInitialized":true}' >"$XDG_DATA_HOME/dev.tarnwick.tray/tray.json"
log="$agent_dir/standin-log.jsonl"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  node "$agent_script" daemon stop >/dev/null 2>&1 || true
}
trap cleanup EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }
fail() { echo "$1" >&2; tail -n 20 "$HOME"/*.err >&2 || true; exit 1; }
wait_until() {  # wait_until SECONDS COMMAND...
  local end=$(($(now_ms) + $1 * 1000)); shift
  until "$@"; do [ "$(now_ms)" -lt "$end" ] || return 1; sleep 0.02; done
}

polls() {
  local n
  n=$(grep -c '"path":"/api/state"' "$log" 2>/dev/null) || true
  echo "${n:-0}"
}
page_loads() {
  local n
  n=$(grep -c '^loaded tarnwick://localhost/index.html' "$TARNWICK_TEST_LOAD_LOG" 2>/dev/null) || true
  echo "${n:-0}"
}
loads_reach() { [ "$(page_loads)" -ge "$1" ]; }

# The icon as a panel finds it: a connection of the process exporting its StatusNotifierItem.
bus() { gdbus call --session --timeout 5 "$@" 2>/dev/null; }
icon_on_bus() {  # icon_on_bus PID ITEM_PATH
  local name pid
  for name in $(bus --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
                  --method org.freedesktop.DBus.ListNames | grep -oE "':[0-9.]+'" | tr -d "'"); do
    pid=$(bus --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID "$name" |
      sed -nE 's/.*uint32 ([0-9]+).*/\1/p')
    [ "$pid" = "$1" ] || continue
    bus --dest "$name" --object-path "$2" --method org.freedesktop.DBus.Properties.Get \
      org.kde.StatusNotifierItem Id >/dev/null && return 0
  done
  return 1
}

source "$(dirname "$0")/../process_tree.sh"

rows=()
measure() {  # measure LABEL PID...: CPU over the interval, then memory, one row per program
  local label=$1; shift
  local -a before=() after=()
  local pid i
  for pid in "$@"; do before+=("$(ticks "$pid")"); done
  sleep "$seconds"
  for pid in "$@"; do
    kill -0 "$pid" 2>/dev/null || fail "$label: a program ended during the run"
    after+=("$(ticks "$pid")")
  done
  i=0
  for pid in "$@"; do
    rows+=("$label|$(cat "/proc/$pid/comm")|$(memory_kib "$pid")|$((after[i] - before[i]))")
    i=$((i + 1))
  done
}

node "$agent_script" daemon start >/dev/null

# 1. Idle, never opened; both programs started together.
t0=$(now_ms)
"$tray" --hidden >"$HOME/tray.out" 2>"$HOME/tray.err" &
tray_pid=$!
pids+=("$tray_pid")
"$minimal" >"$HOME/minimal.out" 2>"$HOME/minimal.err" &
minimal_pid=$!
pids+=("$minimal_pid")
# Both clocks run at once, so neither waits for the other's search.
time_icon() {  # time_icon PID ITEM_PATH FILE: milliseconds from t0 to the icon, into FILE
  if wait_until 60 icon_on_bus "$1" "$2"; then echo $(($(now_ms) - t0)) >"$3"; else echo -1 >"$3"; fi
}
time_icon "$tray_pid" /org/ayatana/NotificationItem/dev_tarnwick_tray "$HOME/tray.icon" &
tray_timer=$!
time_icon "$minimal_pid" /org/ayatana/NotificationItem/dev_tarnwick_bench_minimal_tray "$HOME/minimal.icon" &
minimal_timer=$!
wait "$tray_timer" "$minimal_timer" || true
tray_icon_ms=$(cat "$HOME/tray.icon" 2>/dev/null || echo -1)
minimal_icon_ms=$(cat "$HOME/minimal.icon" 2>/dev/null || echo -1)
[ "$tray_icon_ms" -ge 0 ] || fail "the tray's icon never reached the bus"
[ "$minimal_icon_ms" -ge 0 ] || fail "the minimal tray's icon never reached the bus"
wait_until 30 test "$(polls)" -ge 1 || fail "the tray never polled the agent"
sleep "$settle"  # start-up work is not idle cost
grep -q libwebkit2gtk "/proc/$tray_pid/maps" && echo "note: the web engine is mapped before any window"
measure "idle, never opened" "$tray_pid" "$minimal_pid"

# 2. The window open (a second launch asks the running tray for it).
"$tray" >"$HOME/second.out" 2>"$HOME/second.err"
wait_until 60 loads_reach 1 || fail "the window's page never loaded"
sleep "$settle"
measure "window open (overview)" "$tray_pid"

# 3. Closed again, as a window manager closes it.
wait_until 10 "$close_window" "$title" || fail "the window could not be closed"
web_gone() { [ "$(tree "$tray_pid" | wc -l)" -eq 1 ]; }
wait_until 30 web_gone || echo "note: web processes outlived the window"
sleep "$settle"
measure "after open and close" "$tray_pid" "$minimal_pid"

# 4. A start that opens the window at once (a launch from the menu, not at login).
kill -TERM "$tray_pid"; wait "$tray_pid" || true
: >"$TARNWICK_TEST_LOAD_LOG"
t0=$(now_ms)
"$tray" >"$HOME/tray2.out" 2>"$HOME/tray2.err" &
tray_pid=$!
pids+=("$tray_pid")
wait_until 60 icon_on_bus "$tray_pid" /org/ayatana/NotificationItem/dev_tarnwick_tray ||
  fail "the tray's icon never reached the bus"
start_icon_ms=$(($(now_ms) - t0))
wait_until 60 loads_reach 1 || fail "the window's page never loaded"
start_page_ms=$(($(now_ms) - t0))

hz=$(getconf CLK_TCK)
printf 'tarnwick-tray beside a minimal GTK tray icon: %d s per measurement, polling a running stand-in agent\n' "$seconds"
printf 'GL: GDK_GL=%s (unset: both programs skip the GL probe), WEBKIT_DISABLE_COMPOSITING_MODE=%s\n' \
  "${GDK_GL:-unset}" "${WEBKIT_DISABLE_COMPOSITING_MODE:-unset}"
printf '%-24s %-16s %5s %8s %8s %8s %7s\n' "phase" "process" "procs" "RSS MiB" "PSS MiB" "anon MiB" "CPU %"
for row in "${rows[@]}"; do
  IFS='|' read -r label comm memory t <<<"$row"
  read -r rss pss anon count <<<"$memory"
  awk -v l="$label" -v c="$comm" -v n="$count" -v r="$rss" -v p="$pss" -v a="$anon" -v t="$t" \
      -v hz="$hz" -v s="$seconds" \
      'BEGIN { printf "%-24s %-16s %5d %8.1f %8.1f %8.1f %7.3f\n", l, c, n, r / 1024, p / 1024, a / 1024, t * 100 / hz / s }'
done
printf 'start-up to the icon on the session bus: tarnwick-tray %d ms (hidden), %d ms (opening its window); minimal %d ms; ratio %s\n' \
  "$tray_icon_ms" "$start_icon_ms" "$minimal_icon_ms" \
  "$(awk -v a="$tray_icon_ms" -v b="$minimal_icon_ms" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
printf 'start-up to the page loaded: %d ms\n' "$start_page_ms"
printf 'goals: idle <= 40 MiB RSS with the window never opened; window <= 200 MiB PSS over its processes\n'
printf 'CPU is user + system of every process of the tree; times poll the bus every ~20 ms\n'
