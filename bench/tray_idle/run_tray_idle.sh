#!/usr/bin/env bash
# The tray's cost beside a minimal GTK program that only shows a tray icon, on one private desktop:
#   1. idle, the window never opened (tarnwick-tray --hidden, not a first run: tray.json exists);
#   2. the window open on the overview, summed over the tray's whole process tree (its window
#      process and that one's web processes), and each process apart;
#   3. idle again after the window was closed, and what of the window is left;
#   4. the window process killed while the window shows: the icon, the menu and the poll, and
#      "Open Manager" from the menu until the page has loaded again;
#   5. twenty open and close cycles: the tray's descriptors, threads, children and memory;
#   6. start-up: time to the icon on the session bus (both programs) and to the page loaded;
#   7. the window open with GL (WebKit's hardware acceleration on the software renderer) beside
#      the automatic choice, with the desktop's animations on and off, in alternating rounds;
#   8. the page bridge through both processes (bench_bridge_probe): a command's round trip and a
#      100 MiB argument body.
# With TARNWICK_BENCH_REFERENCE_TRAY naming another build's tarnwick-tray (for example of the
# main branch), its open window and start-up are measured in the same run, beside ours.
# Both trays and the minimal program run in the same environment; neither tray nor the minimal
# program probes GL at display open (unless GDK_GL is set).
# Run it through tests/smoke/with_desktop.sh (a private X server, D-Bus session and HOME).
# Usage: run_tray_idle.sh TARNWICK_TRAY MINIMAL_TRAY STANDIN_AGENT_SCRIPT X_CLOSE_WINDOW
#                         BRIDGE_PROBE [SECONDS]
set -euo pipefail

tray=$1
minimal=$2
agent_script=$3
close_window=$4
probe=$5
seconds=${6:-60}
reference=${TARNWICK_BENCH_REFERENCE_TRAY:-}
settle=5
title="Tarnwick Agent"
starts=5  # start-ups timed per program, alternating
gl_rounds=3  # windows measured with and without GL, per motion setting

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
count() {  # count PATTERN FILE: lines of FILE matching the extended regular expression
  local n
  n=$(grep -cE "$1" "$2" 2>/dev/null) || true
  echo "${n:-0}"
}
polls() { count '"path":"/api/state"' "$log"; }
polls_reach() { [ "$(polls)" -ge "$1" ]; }
page_loads() { count '^loaded tarnwick://localhost/index.html' "$TARNWICK_TEST_LOAD_LOG"; }
loads_reach() { [ "$(page_loads)" -ge "$1" ]; }
mode_replies() { count '^replied app_mode_get 200$' "$TARNWICK_TEST_LOAD_LOG"; }
mode_replies_reach() { [ "$(mode_replies)" -ge "$1" ]; }

source "$(dirname "$0")/../process_tree.sh"
source "$(dirname "$0")/../../tests/smoke/panel.sh"

window_process() { ps -o pid=,comm= --ppid "$1" | awk '$2 == "tarnwick-tray-w" { print $1 }'; }
no_window_process() { [ -z "$(window_process "$1")" ]; }
# The web engine, its script engine, GL and its shader compiler, as mapped by the tray itself.
window_stack_seen=
note_tray_maps() {  # note_tray_maps PID PHASE
  if grep -qE 'libwebkit2gtk|libjavascriptcoregtk|libLLVM|libGL|libEGL|_dri\.so|libgallium|libgbm' \
      "/proc/$1/maps"; then
    window_stack_seen+="$2; "
  fi
}
icon_found() {  # icon_found PID ITEM_PATH
  tray_pid=$1 item=$2 find_bus_name
}

rows=()
measure() {  # measure LABEL PID...: CPU over the interval, then memory, one row per process tree
  local label=$1; shift
  local -a before=() after=()
  local pid i member
  for pid in "$@"; do before+=("$(ticks "$pid")"); done
  sleep "$seconds"
  for pid in "$@"; do
    kill -0 "$pid" 2>/dev/null || fail "$label: a program ended during the run"
    after+=("$(ticks "$pid")")
  done
  i=0
  for pid in "$@"; do
    rows+=("$label|$(cat "/proc/$pid/comm")|$(memory_kib "$pid")|$((after[i] - before[i]))")
    # A tree of more than one process: each of them apart as well (memory only).
    if [ "$(tree "$pid" | wc -l)" -gt 1 ]; then
      for member in $(tree "$pid"); do
        rows+=("|  $(cat "/proc/$member/comm" 2>/dev/null)|$(memory_kib_of "$member")|")
      done
    fi
    i=$((i + 1))
  done
}
tray_state() {  # descriptors, threads and children of the tray, then its memory
  echo "$(ls "/proc/$1/fd" | wc -l) $(awk '$1 == "Threads:" { print $2 }' "/proc/$1/status")" \
    "$(ps -o pid= --ppid "$1" | wc -l) $(memory_kib_of "$1")"
}

start_timed() {  # start_timed PROGRAM LABEL: starts it with its window and times icon and page
  local t0 pid
  : >"$TARNWICK_TEST_LOAD_LOG"
  t0=$(now_ms)
  "$1" >"$HOME/start.out" 2>>"$HOME/start.err" &
  pid=$!
  pids+=("$pid")
  wait_until 60 icon_found "$pid" /org/ayatana/NotificationItem/dev_tarnwick_tray ||
    fail "$2: the icon never reached the bus"
  local icon=$(($(now_ms) - t0))
  wait_until 60 loads_reach 1 || fail "$2: the window's page never loaded"
  started_pid=$pid
  startup+=("$2|$icon|$(($(now_ms) - t0))")
}
stop() { kill -TERM "$1"; wait "$1" || true; }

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
  if wait_until 60 icon_found "$1" "$2"; then echo $(($(now_ms) - t0)) >"$3"; else echo -1 >"$3"; fi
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
wait_until 30 polls_reach 1 || fail "the tray never polled the agent"
sleep "$settle"  # start-up work is not idle cost
note_tray_maps "$tray_pid" "idle, never opened"
measure "idle, never opened" "$tray_pid" "$minimal_pid"
idle_memory=$(memory_kib_of "$tray_pid")

# 2. The window open (a second launch asks the running tray for it).
"$tray" >"$HOME/second.out" 2>"$HOME/second.err"
wait_until 60 loads_reach 1 || fail "the window's page never loaded"
sleep "$settle"
note_tray_maps "$tray_pid" "window open"
measure "window open (overview)" "$tray_pid"

# 3. Closed again, as a window manager closes it.
wait_until 10 "$close_window" "$title" || fail "the window could not be closed"
web_gone() { [ "$(tree "$tray_pid" | wc -l)" -eq 1 ]; }
wait_until 30 web_gone || echo "note: the window's processes outlived the window"
sleep "$settle"
note_tray_maps "$tray_pid" "after open and close"
measure "after open and close" "$tray_pid" "$minimal_pid"
closed_memory=$(memory_kib_of "$tray_pid")
left_after_close=$(($(tree "$tray_pid" | wc -l) - 1))

# 4. The window process killed while the window shows.
tray_pid=$tray_pid item=/org/ayatana/NotificationItem/dev_tarnwick_tray find_bus_name ||
  fail "the tray's icon is not on the bus"
tray_bus=$bus_name
open_from_menu() { tray_pid=$1 bus_name=$tray_bus click "Open Manager"; }
open_from_menu "$tray_pid" || fail "Open Manager could not be chosen"
wait_until 60 loads_reach 2 || fail "the window did not open from the menu"
helper=$(window_process "$tray_pid")
kill -KILL "$helper"
wait_until 10 no_window_process "$tray_pid" || fail "the killed window process stayed"
polls_at_kill=$(polls)
menu_after_kill=no
bus_name=$tray_bus layout >/dev/null && bus_name=$tray_bus property Title >/dev/null && menu_after_kill=yes
poll_after_kill=no
wait_until 10 polls_reach $((polls_at_kill + 2)) && poll_after_kill=yes
replies=$(mode_replies)
t_open=$(now_ms)
open_from_menu "$tray_pid" || fail "Open Manager could not be chosen after the kill"
wait_until 30 loads_reach 3 || fail "no window after the kill"
reopen_loaded_ms=$(($(now_ms) - t_open))
wait_until 30 mode_replies_reach $((replies + 1)) || fail "the new window's page reached no command"
reopen_working_ms=$(($(now_ms) - t_open))
note_tray_maps "$tray_pid" "window process killed"

# 5. Twenty open and close cycles, from the menu and as a window manager closes.
wait_until 10 "$close_window" "$title" || fail "the window could not be closed"
wait_until 30 web_gone || fail "the window's processes outlived the window"
sleep "$settle"
cycles_before=$(tray_state "$tray_pid")
for cycle in $(seq 1 20); do
  loads=$(page_loads)
  open_from_menu "$tray_pid" || fail "cycle $cycle: Open Manager could not be chosen"
  wait_until 60 loads_reach $((loads + 1)) || fail "cycle $cycle: the window did not open"
  wait_until 10 "$close_window" "$title" || fail "cycle $cycle: the window could not be closed"
  wait_until 30 web_gone || fail "cycle $cycle: the window's processes outlived the window"
done
sleep 12  # past the 10 s after which an idle command thread ends
note_tray_maps "$tray_pid" "after the cycles"
cycles_after=$(tray_state "$tray_pid")
stop "$tray_pid"

# 6. Start-ups that open the window at once (a launch from the menu, not at login), alternating
# with the reference build's; the last of ours measures its open window again beside it.
startup=()
for run in $(seq 1 "$starts"); do
  if [ -n "$reference" ]; then
    start_timed "$reference" reference
    if [ "$run" -eq "$starts" ]; then
      sleep "$settle"
      measure "window open, reference" "$started_pid"
    fi
    stop "$started_pid"
  fi
  start_timed "$tray" ours
  stop "$started_pid"
done

# 7. The window drawn through GL (WebKit's own default, which the window process leaves alone once
# the environment says so) beside the automatic choice, with the desktop's animations on and off:
# rounds that alternate, so a busy moment of the machine falls on both.
hz=$(getconf CLK_TCK)
set_motion() {  # set_motion true|false: the desktop's animation switch, as the portal and GTK read it
  mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
  printf '[Settings]\ngtk-enable-animations=%s\n' "$1" >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
  gsettings set org.gnome.desktop.interface enable-animations "$1" 2>/dev/null || true
}
gl_rows=()
for motion in true false; do
  set_motion "$motion"
  for round in $(seq 1 "$gl_rounds"); do
    for gl in auto on; do
      if [ "$gl" = on ]; then
        WEBKIT_DISABLE_COMPOSITING_MODE=0 start_timed "$tray" "ours, GL $gl"
      else
        start_timed "$tray" "ours, GL $gl"
      fi
      sleep "$settle"
      before=$(ticks "$started_pid")
      sleep "$seconds"
      after=$(ticks "$started_pid")
      gl_rows+=("$motion|$gl|$(((after - before) * 100000 / hz / seconds))|$(memory_kib "$started_pid")")
      stop "$started_pid"
    done
  done
done
rm -f "$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
gsettings reset org.gnome.desktop.interface enable-animations 2>/dev/null || true

# 8. The bridge through both processes.
probe_out=$("$probe" 2>"$HOME/probe.err") || fail "the bridge probe failed: $(tail -n 5 "$HOME/probe.err")"

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
printf 'tarnwick-tray beside a minimal GTK tray icon: %d s per measurement, polling a running stand-in agent\n' "$seconds"
printf 'GL: GDK_GL=%s (unset: neither tray nor the minimal program probes GL at display open; the window process chooses for itself), WEBKIT_DISABLE_COMPOSITING_MODE=%s\n' \
  "${GDK_GL:-unset}" "${WEBKIT_DISABLE_COMPOSITING_MODE:-unset}"
[ -n "$reference" ] && printf 'reference: %s\n' "$reference"
printf '%-26s %-18s %5s %8s %8s %8s %7s\n' "phase" "process" "procs" "RSS MiB" "PSS MiB" "anon MiB" "CPU %"
for row in "${rows[@]}"; do
  IFS='|' read -r label comm memory t <<<"$row"
  read -r rss pss anon n <<<"$memory"
  if [ -z "$t" ]; then
    awk -v c="$comm" -v r="$rss" -v p="$pss" -v a="$anon" \
      'BEGIN { printf "%-26s %-18s %5s %8.1f %8.1f %8.1f\n", "", c, "", r / 1024, p / 1024, a / 1024 }'
    continue
  fi
  awk -v l="$label" -v c="$comm" -v n="$n" -v r="$rss" -v p="$pss" -v a="$anon" -v t="$t" \
      -v hz="$hz" -v s="$seconds" \
      'BEGIN { printf "%-26s %-18s %5d %8.1f %8.1f %8.1f %7.3f\n", l, c, n, r / 1024, p / 1024, a / 1024, t * 100 / hz / s }'
done
read -r idle_rss idle_pss idle_anon _ <<<"$idle_memory"
read -r closed_rss closed_pss closed_anon _ <<<"$closed_memory"
printf 'the tray after open and close minus never opened: RSS %+.1f, PSS %+.1f, anonymous %+.1f MiB (goal: each within 2 MiB); window processes left: %d (goal: none)\n' \
  "$(mib $((closed_rss - idle_rss)))" "$(mib $((closed_pss - idle_pss)))" \
  "$(mib $((closed_anon - idle_anon)))" "$left_after_close"
printf 'the tray maps the web engine, JavaScriptCore, LLVM or a GL driver: %s (checked never opened, open, closed, killed, after the cycles; goal: never)\n' \
  "${window_stack_seen:-never}"
printf 'window process killed (kill -9) while the window showed: menu still answers %s, poll went on %s; Open Manager from the menu: page loaded in %d ms, its first command answered in %d ms (goal: within 3000 ms)\n' \
  "$menu_after_kill" "$poll_after_kill" "$reopen_loaded_ms" "$reopen_working_ms"
read -r fds0 threads0 children0 rss0 pss0 anon0 _ <<<"$cycles_before"
read -r fds1 threads1 children1 rss1 pss1 anon1 _ <<<"$cycles_after"
printf 'twenty open and close cycles, the tray before -> after: descriptors %d -> %d, threads %d -> %d, child processes %d -> %d, RSS %s -> %s, PSS %s -> %s, anonymous %s -> %s MiB (goal: no growth)\n' \
  "$fds0" "$fds1" "$threads0" "$threads1" "$children0" "$children1" \
  "$(mib "$rss0")" "$(mib "$rss1")" "$(mib "$pss0")" "$(mib "$pss1")" "$(mib "$anon0")" "$(mib "$anon1")"
startup_median() {  # startup_median WHO FIELD: the median of one figure (2 icon, 3 page) of WHO
  printf '%s\n' "${startup[@]}" | awk -F'|' -v w="$1" -v f="$2" '$1 == w { print $f }' | sort -n |
    awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
for who in ours reference; do
  runs=$(printf '%s\n' "${startup[@]}" | awk -F'|' -v w="$who" '$1 == w' | wc -l)
  [ "$runs" -gt 0 ] || continue
  printf 'start-up with the window, %s: icon on the bus %s ms, page loaded %s ms (median of %d)\n' \
    "$who" "$(startup_median "$who" 2)" "$(startup_median "$who" 3)" "$runs"
done
printf 'start-up to the icon on the session bus, hidden: tarnwick-tray %d ms; minimal %d ms; ratio %s\n' \
  "$tray_icon_ms" "$minimal_icon_ms" \
  "$(awk -v a="$tray_icon_ms" -v b="$minimal_icon_ms" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
printf 'the open window with and without GL (summed over the tray'"'"'s tree; CPU: median of %d alternating runs of %d s, memory: the last run):\n' \
  "$gl_rounds" "$seconds"
printf '  %-9s %-14s %7s %8s %8s %8s\n' "motion" "GL" "CPU %" "RSS MiB" "PSS MiB" "anon MiB"
for motion in true false; do
  for gl in auto on; do
    cpu=$(printf '%s\n' "${gl_rows[@]}" | awk -F'|' -v m="$motion" -v g="$gl" '$1 == m && $2 == g { print $3 }' |
      sort -n | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }')
    last=$(printf '%s\n' "${gl_rows[@]}" | awk -F'|' -v m="$motion" -v g="$gl" '$1 == m && $2 == g { l = $4 } END { print l }')
    read -r rss pss anon _ <<<"$last"
    awk -v m="$([ "$motion" = true ] && echo on || echo reduced)" \
        -v g="$([ "$gl" = auto ] && echo "auto (none here)" || echo on)" -v c="$cpu" -v r="$rss" -v p="$pss" -v a="$anon" \
      'BEGIN { printf "  %-9s %-14s %7.1f %8.1f %8.1f %8.1f\n", m, g, c / 1000, r / 1024, p / 1024, a / 1024 }'
  done
done
printf '%s\n' "$probe_out"
printf 'goals: idle <= 40 MiB RSS with the window never opened; the open window no heavier than the reference plus one GTK program (the minimal one); start-up to the page loaded within 150 ms of the reference; round trip median <= 2 ms\n'
printf 'CPU is user + system of every process of the tree; memory of a tree is summed over its processes; times poll every ~20 ms\n'
