#!/usr/bin/env bash
# The tray's idle cost: tarnwick-tray with its window closed, polling a running stand-in agent,
# beside a minimal GTK program that only shows a tray icon, both measured over the same interval.
# Run it through tests/smoke/with_desktop.sh (a private X server, D-Bus session and HOME).
# Usage: run_tray_idle.sh TARNWICK_TRAY MINIMAL_TRAY STANDIN_AGENT_SCRIPT [SECONDS]
set -euo pipefail

tray=$1
minimal=$2
agent_script=$3
seconds=${4:-60}
settle=3

TARNWICK_NODE=$(command -v node)
export TARNWICK_NODE TARNWICK_CLI_ENTRY="$agent_script"
agent_dir="$HOME/.tarnwick"
mkdir -p "$agent_dir/bin"
: >"$agent_dir/bin/tarnwick.mjs"  # the agent counts as installed: no installer run
echo '{"deviceId":"bench-device"}' >"$agent_dir/agent.json"
echo '{"tunnelConnected":true,"sessions":[{"id":"s1"}],"claudeAlerts":true}' >"$agent_dir/standin-state.json"
log="$agent_dir/standin-log.jsonl"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  node "$agent_script" daemon stop >/dev/null 2>&1 || true
}
trap cleanup EXIT

node "$agent_script" daemon start >/dev/null
"$tray" --hidden >"$HOME/tray.out" 2>"$HOME/tray.err" &
tray_pid=$!
pids+=("$tray_pid")
"$minimal" >"$HOME/minimal.out" 2>"$HOME/minimal.err" &
minimal_pid=$!
pids+=("$minimal_pid")

polls() {
  local n
  n=$(grep -c '"path":"/api/state"' "$log" 2>/dev/null) || true
  echo "${n:-0}"
}
for _ in $(seq 1 300); do [ "$(polls)" -ge 1 ] && break; sleep 0.1; done
[ "$(polls)" -ge 1 ] || { echo "the tray never polled the agent" >&2; tail -n 20 "$HOME/tray.err" >&2; exit 1; }
sleep "$settle"  # start-up work is not idle cost

ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }  # utime + stime
status_kib() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }

tray_t0=$(ticks "$tray_pid"); minimal_t0=$(ticks "$minimal_pid"); polls0=$(polls)
sleep "$seconds"
tray_t1=$(ticks "$tray_pid"); minimal_t1=$(ticks "$minimal_pid"); polls1=$(polls)
for p in tray minimal; do
  pid_var="${p}_pid"
  kill -0 "${!pid_var}" 2>/dev/null || { echo "$p ended during the run" >&2; exit 1; }
done

hz=$(getconf CLK_TCK)
awk -v hz="$hz" -v s="$seconds" \
    -v tt="$((tray_t1 - tray_t0))" -v mt="$((minimal_t1 - minimal_t0))" \
    -v trss="$(status_kib "$tray_pid" VmRSS)" -v mrss="$(status_kib "$minimal_pid" VmRSS)" \
    -v thwm="$(status_kib "$tray_pid" VmHWM)" -v mhwm="$(status_kib "$minimal_pid" VmHWM)" \
    -v tanon="$(status_kib "$tray_pid" RssAnon)" -v manon="$(status_kib "$minimal_pid" RssAnon)" \
    -v polls="$((polls1 - polls0))" '
function row(name, rss, hwm, anon, t, p) {
  printf "%-22s %8.1f %9.1f %9.1f %8.0f %7.3f %6s\n", name, rss / 1024, hwm / 1024, anon / 1024,
         t * 1000 / hz, t * 100 / hz / s, p
}
BEGIN {
  printf "tray idle cost: window closed, %d s polling a running stand-in agent\n", s
  printf "%-22s %8s %9s %9s %8s %7s %6s\n", "program", "RSS MiB", "peak MiB", "anon MiB", "CPU ms", "CPU %", "polls"
  row("tarnwick-tray", trss, thwm, tanon, tt, polls)
  row("minimal GTK tray icon", mrss, mhwm, manon, mt, "-")
  printf "%-22s %8.2f %9.2f %9.2f %8s\n", "ratio tray/minimal", trss / mrss, thwm / mhwm, tanon / manon,
         (mt > 0 ? sprintf("%.1f", tt / mt) : "n/a")
  printf "CPU time is user + system of the process itself, at %d ticks per second\n", hz
}'
