#!/usr/bin/env bash
# The page's stored data (local storage) outlives each way a window program ends, and the next
# one reads it back at once (run it through with_desktop.sh): a window closed and opened again at
# once, a tray ended by SIGTERM and started again at once, a tray that ends by itself and another
# started at once. The storage probe stands in for the tray: the same shell, window program and
# data folder.
# Usage: page_storage.sh STORAGE_PROBE
set -uo pipefail

probe=$1
source "$(dirname "$0")/smoke_helpers.sh"
work="$HOME/storage"
mkdir -p "$work"
# Larger than one page of the engine's database, so writing it out takes a moment.
filler=$(head -c 60000 /dev/zero | tr '\0' 'x')

reads_back() {  # reads_back VALUE: what a new window reads is VALUE
  local got
  got=$("$probe" read key 2>>"$work/probe.err")
  [ "$got" = "$1" ] || { echo "read ${got:0:40}… instead of ${1:0:40}…"; return 1; }
}

closed_and_opened_again() {  # VALUE
  local got
  got=$("$probe" reopen key "$1" 2>>"$work/probe.err")
  [ "$got" = "$1" ] || { echo "the reopened window read ${got:0:40}…"; return 1; }
  reads_back "$1"
}

ended_by_sigterm_and_started_again() {  # VALUE
  local pid
  : >"$work/hold.out"
  "$probe" hold key "$1" >"$work/hold.out" 2>>"$work/probe.err" &
  pid=$!
  wait_for 120 grep -qx stored "$work/hold.out" || { kill -KILL "$pid"; return 1; }
  kill -TERM "$pid"
  ends_with "$pid" 0 || return 1
  reads_back "$1"
}

ended_by_itself_and_started_again() {  # VALUE
  "$probe" write key "$1" 2>>"$work/probe.err" || return 1
  reads_back "$1"
}

for round in 1 2; do
  check "round $round: stored, the window closed and opened again at once" \
    closed_and_opened_again "closed-$round-$filler"
  check "round $round: stored, the tray ended by itself and started again at once" \
    ended_by_itself_and_started_again "ended-$round-$filler"
done
for round in 1 2 3 4; do
  check "round $round: stored, the tray ended by SIGTERM and started again at once" \
    ended_by_sigterm_and_started_again "sigterm-$round-$filler"
done

if [ "$failures" -ne 0 ]; then
  echo "--- the probes' standard error"; tail -n 30 "$work/probe.err"
  exit 1
fi
