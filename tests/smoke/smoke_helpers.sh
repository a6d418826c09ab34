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
