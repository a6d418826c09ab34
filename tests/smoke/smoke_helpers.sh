# Helpers for the desktop smoke scripts; source it. Counts failures in $failures.
failures=0
source "$(dirname "${BASH_SOURCE[0]}")/../../bench/process_tree.sh"  # tree PID
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
wait_for() {  # wait_for SECONDS COMMAND...: polls until COMMAND succeeds, for SECONDS of real time
  local end=$((SECONDS + $1)); shift
  until "$@"; do
    [ "$SECONDS" -le "$end" ] || return 1
    sleep 0.1
  done
}
ends_with() {  # ends_with PID CODE: the process ends by itself with CODE within 60 s
  local pid=$1 code=$2 status
  for _ in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; wait "$pid"; return 1; fi
  wait "$pid"; status=$?
  [ "$status" -eq "$code" ]
}
stop_left_over() {  # stop_left_over PID...: ends whichever of them still runs (for an EXIT trap)
  local pid
  for pid in "$@"; do
    kill -0 "$pid" 2>/dev/null || continue
    kill -TERM "$pid" 2>/dev/null
    ends_with "$pid" 0 >/dev/null 2>&1 || true
  done
}
# use_standin_agent SCRIPT LOAD_LOG: the tray runs the stand-in agent, which counts as installed
# (the runtime installer has nothing to fetch), and logs each page load to LOAD_LOG.
use_standin_agent() {
  TARNWICK_NODE=$(command -v node)
  export TARNWICK_NODE TARNWICK_CLI_ENTRY="$1" TARNWICK_TEST_LOAD_LOG="$2"
  mkdir -p "$HOME/.tarnwick/bin"
  : >"$HOME/.tarnwick/bin/tarnwick.mjs"
}
# The web engine's web processes anywhere under PID (its sandbox puts bwrap between them and the
# window process), told apart by the program they run, which a process cannot rename.
web_processes() {  # web_processes PID
  local pid
  for pid in $(tree "$1"); do
    case "$(readlink "/proc/$pid/exe" 2>/dev/null)" in
      */WebKitWebProcess | "*/WebKitWebProcess (deleted)") echo "$pid" ;;
    esac
  done
}

# The notifications' Notify calls on the session bus, as the notification server gets them.
# watch_notifications LOG starts dbus-monitor writing to LOG (its pid in $notification_monitor,
# for the caller to end) and returns once it listens; notify_calls then gives each call as one
# line: app|icon|summary|body|actions|desktop-entry.
watch_notifications() {
  monitor_log=$1
  dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" \
    >"$monitor_log" 2>&1 &
  notification_monitor=$!
  # The monitor is listening once its own name shows in its log.
  wait_for 10 grep -q NameAcquired "$monitor_log"
}
notify_calls() {
  awk '
    function record() { print f[1] "|" f[2] "|" f[3] "|" f[4] "|" actions "|" entry }
    function value(line) { sub(/^ *(variant +)?string "/, "", line); sub(/"$/, "", line); return line }
    /^(method|signal|error)/ {
      if (open) record()
      open = $0 ~ /member=Notify$/; n = 0; arrays = 0; actions = ""; entry = ""; delete f
      next
    }
    !open { next }
    /^   string / { f[++n] = value($0); next }
    /^   array \[/ { arrays++; next }
    arrays == 1 && /^      string / { actions = actions (actions == "" ? "" : " ") value($0); next }
    /string "desktop-entry"/ { getline; entry = value($0); next }
    END { if (open) record() }
  ' "$monitor_log"
}
notices() { notify_calls | grep -c "^[^|]*|[^|]*|$1|" || true; }  # notices SUMMARY: how many
notices_reach() { [ "$(notices "$1")" -ge "$2" ]; }
field() {  # field SUMMARY N: field N of the first call with that summary
  notify_calls | awk -F'|' -v s="$1" -v n="$2" '$3 == s { print $n; exit }'
}
