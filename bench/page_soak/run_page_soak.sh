#!/usr/bin/env bash
# The manager window left open beside a busy agent: the real tray with its window on one view
# while the stand-in agent's sessions and forwarded ports change every 3 s (0 to 4 of each, every
# one under a new id, so each step removes rows and builds new ones); on the logs view the log
# also grows five lines a second. The window keeps the desktop's focus, or stays shown while
# another window has it (in the background). Every 30 s it reads each process of the tray's tree
# (the tray, its web processes, a window process): anonymous memory, RSS and CPU. Prints the
# samples, the start, middle and end, and the slope of the second half.
# Run it through tests/smoke/with_desktop.sh (a private X server, D-Bus session and HOME).
# Usage: run_page_soak.sh TARNWICK_TRAY STANDIN_AGENT_SCRIPT STORAGE_PROBE X_CLICK X_FOCUS
#                         [MINUTES [VIEW [MOTION [WINDOW]]]]
# (MOTION: on, the default, or reduced; WINDOW: focused, the default, or background)
set -euo pipefail

tray=$1
agent_script=$2
probe=$3
click=$4
focus=$5
minutes=${6:-40}
view=${7:-overview}
motion=${8:-on}
window=${9:-focused}
step=3
every=30
here=$(dirname "$0")
source "$here/../process_tree.sh"
source "$here/../page_window.sh"

cleanup() {
  stop_helpers
  stop_tray
  stop_other_window
  node "$agent_script" daemon stop >/dev/null 2>&1 || true
}
trap cleanup EXIT

# One step of churn: 0-4 sessions and 0-4 ports, all new.
next_id=0
churn() {
  local sessions=() ports=() i n
  n=$((RANDOM % 5))
  for ((i = 0; i < n; i++)); do
    next_id=$((next_id + 1))
    sessions+=("{\"id\":\"s$next_id\",\"kind\":\"single\",\"folder\":\"/home/me/project-$next_id\",\"port\":$((5000 + next_id % 1000)),\"startedAt\":\"$(iso_ago 600)\",\"lastActivityAt\":\"$(iso_ago 5)\"}")
  done
  n=$((RANDOM % 5))
  for ((i = 0; i < n; i++)); do
    next_id=$((next_id + 1))
    ports+=("{\"port\":$((10000 + next_id % 50000)),\"process\":\"dev-$next_id\",\"previewUrl\":\"https://$next_id-bench.preview.tarnwick.dev\"}")
  done
  local IFS=,
  write_state "{\"version\":\"1.4.2\",\"hostname\":\"bench\",\"tunnelConnected\":true,\"rssBytes\":$((150000000 + RANDOM * 100)),\"startedAt\":\"$(iso_ago 5400)\",\"localPort\":4000,\"sessions\":[${sessions[*]}],\"ports\":[${ports[*]}]}"
}

# The stand-in's daemon ends itself after half an hour unless told to live through the soak.
export TARNWICK_STANDIN_MAX_LIFE_MINUTES=$((minutes + 10))
seed_home
set_motion "$motion"
churn
sign_in
start_tray soak
[ "$view" = overview ] || show_view "$view"
if [ "$view" = logs ]; then start_log_writer 5; fi
case $window in
  focused) ;;
  background) start_other_window ;;
  *) fail "no such window state: $window (focused or background)" ;;
esac
to_window "$window"

hz=$(getconf CLK_TCK)
samples="$HOME/samples"  # "SECONDS PID COMM TICKS RSS PSS ANON" per process and look
: >"$samples"
look() { processes "$tray_pid" | sed "s/^/$1 /" >>"$samples"; }
t0=$(date +%s)
end=$((t0 + minutes * 60))
next_look=$t0
while :; do
  now=$(date +%s)
  if [ "$now" -ge "$next_look" ]; then
    look $((now - t0))
    next_look=$((next_look + every))
  fi
  [ "$now" -lt "$end" ] || break
  kill -0 "$tray_pid" 2>/dev/null || fail "the tray ended during the soak"
  churn
  sleep "$step"
done

printf 'manager window soak: %d min on the %s view (motion %s, the window %s), sessions and ports all new every %d s%s\n' \
  "$minutes" "$view" "$motion" "$window" "$step" "$([ "$view" = logs ] && echo ', the log growing 5 lines a second')"
# Per look: each process apart (those of the first look) and the tree summed; CPU over the
# interval before the look, counted for the processes present at both looks.
awk -v hz="$hz" -v total=$((minutes * 60)) '
  {
    t = $1; pid = $2; key = $3
    if (!(t in seen)) { seen[t] = 1; times[++n] = t; first = first == "" ? t : first }
    if (t == first && !(key in order)) { order[key] = 1; keys[++nkeys] = key }
    comm[t, pid] = key; ticks[t, pid] = $4; pids[t] = pids[t] " " pid
    anon[t, key] += $7 / 1024; rss[t, key] += $5 / 1024
    anon[t, "sum"] += $7 / 1024; rss[t, "sum"] += $5 / 1024
  }
  function cpu(a, b, key,    list, i, k, c, sum) {  # CPU % of KEY between looks a and b
    k = split(pids[b], list, " "); sum = 0
    for (i = 1; i <= k; i++) {
      c = comm[b, list[i]]
      if ((key == "sum" || key == c) && ((a, list[i]) in ticks)) sum += ticks[b, list[i]] - ticks[a, list[i]]
    }
    return sum * 100 / hz / (b - a)
  }
  # CPU % of KEY from look i to look j, one interval after another: a web process that takes over
  # from another (a window left alone gets a fresh one) counts from its first look on.
  function cpu_over(i, j, key,    t, sum) {
    sum = 0
    for (t = i; t < j; t++) sum += cpu(times[t], times[t + 1], key) * (times[t + 1] - times[t])
    return j > i ? sum / (times[j] - times[i]) : 0
  }
  END {
    keys[++nkeys] = "sum"
    printf "%6s", "minute"
    for (k = 1; k <= nkeys; k++) printf " | %-16.16s %6s %7s %5s", keys[k], "anon", "RSS", "CPU%"
    printf "\n"
    for (i = 1; i <= n; i++) {
      t = times[i]; printf "%6.1f", t / 60
      for (k = 1; k <= nkeys; k++) {
        key = keys[k]
        printf " | %-16s %6.1f %7.1f %5s", "", anon[t, key], rss[t, key], (i > 1 ? sprintf("%.2f", cpu(times[i - 1], t, key)) : "-")
      }
      printf "\n"
    }
    mid = 1; for (i = 1; i <= n; i++) if (times[i] <= total / 2) mid = i
    printf "\nMiB anonymous at the start, middle and end; second half: slope and CPU %% of one core\n"
    printf "%-16s %8s %8s %8s %12s %8s\n", "process", "start", "middle", "end", "MiB/h", "CPU %"
    for (k = 1; k <= nkeys; k++) {
      key = keys[k]; sx = sy = sxx = sxy = m = 0
      for (i = mid; i <= n; i++) { x = times[i] / 3600; y = anon[times[i], key]; sx += x; sy += y; sxx += x * x; sxy += x * y; m++ }
      slope = (m > 1 && m * sxx - sx * sx > 0) ? (m * sxy - sx * sy) / (m * sxx - sx * sx) : 0
      printf "%-16s %8.1f %8.1f %8.1f %+12.1f %8.2f\n", key, anon[times[1], key], anon[times[mid], key], anon[times[n], key], slope, cpu_over(mid, n, key)
    }
  }' "$samples"
printf 'anon is Anonymous of smaps_rollup (MiB); the slope is a least-squares line over the looks of the second half\n'
printf 'goal: the web process level after warm-up: over the second half of 60 minutes <= 2 MiB/h in the background, <= 10 MiB/h focused with motion on\n'
