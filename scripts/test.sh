#!/usr/bin/env bash
# Sets up a fresh machine, builds at the release's optimisation with warnings as errors, and runs
# every test; then makes the Debian package as scripts/package.sh does, warnings as errors too, and
# checks it; then, built with AddressSanitizer and UndefinedBehaviorSanitizer, every test that runs
# C++ of ours (all but the page_only browser tests), and each fuzzer briefly over its seed corpus.
# Any failing stage fails the whole. TARNWICK_QUICK=1 stops after the first suite;
# TARNWICK_FUZZ_SECONDS sets each fuzzer's time (default 20). Each stage's wall time is printed as
# it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
stage() {  # stage NAME COMMAND...
  local name=$1 started=$SECONDS
  shift
  "$@"
  echo "== $name: $((SECONDS - started)) s"
}
stage set-up scripts/setup.sh
stage "ci build" scripts/build.sh ci
stage "ci suite" ctest --preset ci -j "$(nproc)" "$@"
[ "${TARNWICK_QUICK:-}" = 1 ] && exit 0
stage package scripts/package.sh -DTARNWICK_WERROR=ON
stage "sanitize build" scripts/build.sh sanitize
# Its test preset makes every sanitizer report fail the test (leaks included, but for the tests
# of the web views: GTK and WebKit keep their allocations for the process's life).
stage "sanitize suite" ctest --preset sanitize -j "$(nproc)" "$@"
stage fuzzers scripts/fuzz.sh "${TARNWICK_FUZZ_SECONDS:-20}"
