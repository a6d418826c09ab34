#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset, clang-16) and runs each for SECONDS (default 30) over
# a copy of its committed seed corpus in fuzz/corpus/<name>. A finding stops with its input kept
# in build/fuzz/findings/<name>.  Usage: scripts/fuzz.sh [SECONDS] [NAME...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift || true
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(( $(nproc) > 4 ? 4 : $(nproc) ))"
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(hook_stdin control_files agent_json mcp_line web_url http_reply
                                 command_args cli_allow_list window_frames)
status=0
for name in "${names[@]}"; do
  work="build/fuzz/corpus/$name"
  findings="build/fuzz/findings/$name"
  mkdir -p "$work" "$findings"
  cp -n fuzz/corpus/"$name"/* "$work"/ 2>/dev/null || true
  echo "== fuzz_$name for ${seconds}s"
  log="build/fuzz/fuzz_$name.log"
  rc=0
  "build/fuzz/fuzz/fuzz_$name" -max_total_time="$seconds" \
    -max_len=262144 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$work" >"$log" 2>&1 || rc=$?
  grep -E "^(stat::|SUMMARY|Done|#[0-9]+ *DONE)" "$log" || true
  if [ "$rc" -ne 0 ]; then
    # A crash, a leak, a time-out or running out of memory: the input is kept in $findings.
    tail -n 60 "$log"
    echo "fuzz_$name failed (status $rc): input in $findings, whole output in $log"
    status=1
  fi
done
exit "$status"
