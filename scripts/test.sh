#!/usr/bin/env bash
# Sets up a fresh machine, builds with warnings as errors, and runs every test; then the whole
# suite again built with AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzzer briefly
# over its seed corpus. Any failing stage fails the whole. TARNWICK_QUICK=1 stops after the first
# suite; TARNWICK_FUZZ_SECONDS sets each fuzzer's time (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh ci
ctest --preset ci -j "$(nproc)" "$@"
[ "${TARNWICK_QUICK:-}" = 1 ] && exit 0
scripts/build.sh sanitize
# Its test preset makes every sanitizer report fail the test (leaks included, but for the tests
# of the web views: GTK and WebKit keep their allocations for the process's life).
ctest --preset sanitize -j "$(nproc)" "$@"
scripts/fuzz.sh "${TARNWICK_FUZZ_SECONDS:-20}"
