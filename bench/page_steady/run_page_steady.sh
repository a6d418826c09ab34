#!/usr/bin/env bash
# The manager page's steady cost in the real window, on one private desktop: CPU and memory of
# the tray and its web processes over an interval with the overview open and polling a running
# stand-in agent (a session and forwarded ports in its state), beside the desktop shell's same
# window showing the page's markup and styles without its scripts (nothing polls or renders).
# Run it through tests/smoke/with_desktop.sh (a private X server, D-Bus session and HOME).
# Usage: run_page_steady.sh TARNWICK_TRAY STATIC_WINDOW STANDIN_AGENT_SCRIPT STORAGE_PROBE [SECONDS]
set -euo pipefail

tray=$1
static=$2
agent_script=$3
probe=$4
seconds=${5:-60}
settle=5

TARNWICK_NODE=$(command -v node)
export TARNWICK_NODE TARNWICK_CLI_ENTRY="$agent_script"
export TARNWICK_TEST_LOAD_LOG="$HOME/load.log"
agent_dir="$HOME/.tarnwick"
mkdir -p "$agent_dir/bin" "$XDG_DATA_HOME/dev.tarnwick.tray"
: >"$agent_dir/bin/tarnwick.mjs"  # the agent counts as installed: no installer run
echo '{"deviceId":"bench-device"}' >"$agent_dir/agent.json"
cat >"$agent_dir/standin-state.json" <<'JSON'
{"version":"1.4.2","hostname":"bench","tunnelConnected":true,"rssBytes":157286400,
 "startedAt":"2025-01-01T00:00:00Z","localPort":4000,
 "sessions":[{"id":"s1","folder":"/home/me/shop","port":5001,"lastActivityAt":"2025-01-01T00:00:00Z"}],
 "ports":[{"port":3000,"process":"vite"},{"port":8080,"process":"node","closed":true}]}
JSON
echo '{"appMode":"agent","autostartInitialized":true}' >"$XDG_DATA_HOME/dev.tarnwick.tray/tray.json"
# The feature tour would stand over the page: it has been seen.
"$probe" write tarnwick.tour.tray.v1 1
source "$(dirname "$0")/../process_tree.sh"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  node "$agent_script" daemon stop >/dev/null 2>&1 || true
}
trap cleanup EXIT
fail() { echo "$1" >&2; tail -n 20 "$HOME"/*.err >&2 || true; exit 1; }
loaded() { grep -q '^loaded tarnwick://localhost/index.html' "$TARNWICK_TEST_LOAD_LOG" 2>/dev/null; }
wait_until() {  # wait_until SECONDS COMMAND...
  local tries=$(($1 * 10)); shift
  for _ in $(seq 1 "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}
page_polls() { grep -cx "replied api 200" "$TARNWICK_TEST_LOAD_LOG" 2>/dev/null || true; }

rows=()
measure() {  # measure LABEL PID: CPU over the interval, then memory
  local before after
  before=$(ticks "$2")
  sleep "$seconds"
  kill -0 "$2" 2>/dev/null || fail "$1: the program ended during the run"
  after=$(ticks "$2")
  rows+=("$1|$(memory_kib "$2")|$((after - before))")
}

node "$agent_script" daemon start >/dev/null

# 1. The real tray, its window on the overview, polling.
"$tray" >"$HOME/tray.out" 2>"$HOME/tray.err" &
tray_pid=$!
pids+=("$tray_pid")
wait_until 60 loaded || fail "the tray's page never loaded"
sleep "$settle"
polls_before=$(page_polls)
measure "tray, overview polling" "$tray_pid"
polls=$(($(page_polls) - polls_before))
kill -TERM "$tray_pid"; wait "$tray_pid" || true

# 2. The same window with a static page.
"$static" >"$HOME/static.out" 2>"$HOME/static.err" &
static_pid=$!
pids+=("$static_pid")
sleep "$settle"
kill -0 "$static_pid" 2>/dev/null || fail "the static window did not start"
measure "shell, static page" "$static_pid"

hz=$(getconf CLK_TCK)
printf 'manager page steady cost: %d s per measurement; the page polled %d times through the window\n' "$seconds" "$polls"
printf '%-24s %5s %8s %8s %8s %7s\n' "window" "procs" "RSS MiB" "PSS MiB" "anon MiB" "CPU %"
for row in "${rows[@]}"; do
  IFS='|' read -r label memory t <<<"$row"
  read -r rss pss anon count <<<"$memory"
  awk -v l="$label" -v n="$count" -v r="$rss" -v p="$pss" -v a="$anon" -v t="$t" -v hz="$hz" -v s="$seconds" \
    'BEGIN { printf "%-24s %5d %8.1f %8.1f %8.1f %7.3f\n", l, n, r / 1024, p / 1024, a / 1024, t * 100 / hz / s }'
done
printf 'CPU is user + system of every process of the tree (the tray also runs its own 3 s poll)\n'
