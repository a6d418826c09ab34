#!/usr/bin/env bash
# Runs a command on a private X server and a private D-Bus session, with a temporary HOME and
# every XDG folder inside it. Usage: with_desktop.sh [--standins PROGRAM [--no-tray-area]] COMMAND
# [ARGS...]. With --standins, PROGRAM (desktop_standins) stands in on the bus for the panel's tray
# area (a StatusNotifier host; not with --no-tray-area) and for a notification server, and the
# command starts once they are there.
#
# Xvfb chooses a free display itself and reports it (-displayfd), so parallel runs never race for
# a display number the way guessing one does.
set -euo pipefail

# Inside the session bus: the stand-ins first, then the command.
if [ "${1:-}" = --in-session ]; then
  standins=$2 tray_area=$3 root=$4
  shift 4
  args=("$root/standins.ready")
  [ "$tray_area" = yes ] || args=(--no-tray-area "${args[@]}")
  "$standins" "${args[@]}" >"$root/standins.log" 2>&1 &
  for _ in $(seq 1 100); do [ -e "$root/standins.ready" ] && break; sleep 0.1; done
  [ -e "$root/standins.ready" ] || { cat "$root/standins.log" >&2; echo "the stand-ins did not start" >&2; exit 1; }
  exec "$@"
fi

standins= tray_area=yes
while [ $# -gt 0 ]; do
  case "$1" in
    --standins) standins=$2; shift 2 ;;
    --no-tray-area) tray_area=no; shift ;;
    *) break ;;
  esac
done

root=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-desktop.XXXXXX")
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  # A web process may still be writing its caches for a moment after the program ends.
  for _ in 1 2 3 4 5; do rm -rf "$root" 2>/dev/null && break; sleep 0.2; done
  return 0
}
trap cleanup EXIT

export HOME="$root/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache" XDG_RUNTIME_DIR="$HOME/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export GDK_BACKEND=x11 NO_AT_BRIDGE=1 MESA_SHADER_CACHE_DISABLE=true

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$root/display" >"$root/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 300); do
  [ -s "$root/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$root/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$root/display" ] || { echo "Xvfb reported no display" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$root/display")"

status=0
if [ -n "$standins" ]; then
  dbus-run-session -- bash "$0" --in-session "$standins" "$tray_area" "$root" "$@" || status=$?
else
  dbus-run-session -- "$@" || status=$?
fi
exit "$status"
