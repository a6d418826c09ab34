# The real tray with its manager window open against the stand-in agent, for the page benchmarks
# (steady cost and soak); source it inside tests/smoke/with_desktop.sh, after process_tree.sh.
# Needs: tray, agent_script, probe, click (x_click) and focus (x_focus) set by the caller.

title="Tarnwick Agent"
other_title="Another window"
other_pid=
TARNWICK_NODE=$(command -v node)
export TARNWICK_NODE TARNWICK_CLI_ENTRY="$agent_script"
export TARNWICK_TEST_LOAD_LOG="$HOME/load.log"
agent_dir="$HOME/.tarnwick"
tray_pid=
helper_pids=()

now_ms() { echo $(($(date +%s%N) / 1000000)); }
fail() { echo "$1" >&2; tail -n 20 "$HOME"/*.err >&2 || true; exit 1; }
wait_until() {  # wait_until SECONDS COMMAND...
  local end=$(($(now_ms) + $1 * 1000)); shift
  until "$@"; do [ "$(now_ms)" -lt "$end" ] || return 1; sleep 0.1; done
}

# The agent counts as installed (no installer run), the mode is chosen and the feature tour seen,
# so the window opens on the overview, or on the sign-in view while signed out.
seed_home() {
  mkdir -p "$agent_dir/bin" "$XDG_DATA_HOME/dev.tarnwick.tray" "$XDG_CONFIG_HOME/gtk-3.0"
  : >"$agent_dir/bin/tarnwick.mjs"
  echo '{"appMode":"agent","autostartInitialized":true}' >"$XDG_DATA_HOME/dev.tarnwick.tray/tray.json"
  "$probe" write tarnwick.tour.tray.v1 1
}

# The desktop's animation switch, which the web view reads as the reduced-motion preference: the
# desktop's setting as the settings portal reports it (the tray follows the portal), and GTK's own
# file for a session without one. Set before the tray starts.
set_motion() {  # set_motion on|reduced
  local enable=true
  [ "$1" = reduced ] && enable=false
  printf '[Settings]\ngtk-enable-animations=%s\n' "$enable" >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
  gsettings set org.gnome.desktop.interface enable-animations "$enable" 2>/dev/null || true
}

sign_out() {
  node "$agent_script" daemon stop >/dev/null 2>&1 || true
  rm -f "$agent_dir/agent.json"
}
sign_in() {  # sign_in: signed in with the agent running
  echo '{"deviceId":"bench-device"}' >"$agent_dir/agent.json"
  node "$agent_script" daemon start >/dev/null
}

# Written whole and renamed, so the agent never reads half a state.
write_state() {  # write_state JSON
  printf '%s\n' "$1" >"$agent_dir/standin-state.json.tmp"
  mv "$agent_dir/standin-state.json.tmp" "$agent_dir/standin-state.json"
}

iso_ago() { date -u -d "@$(($(date +%s) - $1))" +%Y-%m-%dT%H:%M:%SZ; }
# A busy agent: two editor sessions and three forwarded ports.
busy_state() {
  write_state "{\"version\":\"1.4.2\",\"hostname\":\"bench\",\"tunnelConnected\":true,
 \"rssBytes\":157286400,\"startedAt\":\"$(iso_ago 5400)\",\"localPort\":4000,
 \"sessions\":[{\"id\":\"s1\",\"kind\":\"single\",\"folder\":\"/home/me/shop\",\"port\":5001,
   \"startedAt\":\"$(iso_ago 3600)\",\"lastActivityAt\":\"$(iso_ago 20)\"},
  {\"id\":\"s2\",\"kind\":\"project\",\"folder\":\"/home/me/api\",\"port\":5002,
   \"startedAt\":\"$(iso_ago 1800)\",\"lastActivityAt\":\"$(iso_ago 300)\"}],
 \"ports\":[{\"port\":3000,\"process\":\"vite\",\"previewUrl\":\"https://3000-bench.preview.tarnwick.dev\"},
  {\"port\":8080,\"process\":\"node\"},{\"port\":5432,\"process\":\"postgres\",\"closed\":true}]}"
}

page_loads() {
  local n
  n=$(grep -c '^loaded tarnwick://localhost/index.html' "$TARNWICK_TEST_LOAD_LOG" 2>/dev/null) || true
  echo "${n:-0}"
}
page_loaded() { [ "$(page_loads)" -ge 1 ]; }

start_tray() {  # start_tray NAME: the tray with its window open; waits for the page
  : >"$TARNWICK_TEST_LOAD_LOG"
  "$tray" >"$HOME/$1.out" 2>"$HOME/$1.err" &
  tray_pid=$!
  wait_until 120 page_loaded || fail "$1: the window's page never loaded"
}
stop_tray() {
  [ -n "$tray_pid" ] || return 0
  kill -TERM "$tray_pid" 2>/dev/null || true
  wait "$tray_pid" 2>/dev/null || true
  tray_pid=
}

# The section links of the navigation column, in the window's own pixels (900 × 620).
view_y() {
  case $1 in
    overview) echo 79 ;; sessions) echo 120 ;; ports) echo 160 ;; logs) echo 201 ;; settings) echo 241 ;;
    *) fail "no section link for $1" ;;
  esac
}
show_view() {  # show_view NAME: a click on its link
  wait_until 10 "$click" "$title" 60 "$(view_y "$1")" || fail "could not click the $1 link"
}

# The window the user turns to, in the screen's corner, off the manager window; it keeps the focus
# until to_window gives it back.
start_other_window() {
  "$focus" --other "$other_title" &
  other_pid=$!
  wait_until 10 "$focus" "$other_title" || fail "the other window did not show"
}
stop_other_window() {
  [ -n "$other_pid" ] || return 0
  kill -TERM "$other_pid" 2>/dev/null || true
  wait "$other_pid" 2>/dev/null || true
  other_pid=
}
to_window() {  # to_window focused|background: the manager window takes the focus, or the other one
  if [ "$1" = background ]; then
    "$focus" "$other_title" || fail "could not focus the other window"
  else
    wait_until 10 "$focus" "$title" || fail "could not focus the manager window"
  fi
}

# The log growing: every request the agent answers is a log line.
agent_port() { node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1])).port)' "$agent_dir/control.json"; }
start_log_writer() {  # start_log_writer LINES_PER_SECOND
  local port pause
  port=$(agent_port)
  pause=$(awk -v n="$1" 'BEGIN { printf "%.3f", 1 / n }')
  (while :; do curl -s -o /dev/null "http://127.0.0.1:$port/api/bench-line" || true; sleep "$pause"; done) &
  helper_pids+=($!)
}
stop_helpers() {
  local pid
  for pid in "${helper_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  helper_pids=()
}
