#!/usr/bin/env bash
# What the configure step refuses, each with a text that says why: a desktop library older than
# the oldest version whose calls we make, and the programs without their test variables in a
# build of the tests. The libraries at exactly those versions are taken.
# Usage: configure_refusals.sh CMAKE SOURCE_DIR
set -uo pipefail

cmake=$1
source_dir=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-configure.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
source "$(dirname "$0")/../smoke/smoke_helpers.sh"

# pc_folder NAME VERSION...: a pkg-config folder in which each library NAME has VERSION, found
# before the machine's own (the rest of each file is the installed one's).
pc_folder() {
  local folder name version
  folder=$(mktemp -d "$work/pc.XXXX")
  while [ $# -gt 0 ]; do
    name=$1 version=$2
    shift 2
    sed "s/^Version:.*/Version: $version/" "$(pkg-config --variable=pcfiledir "$name")/$name.pc" \
      >"$folder/$name.pc"
  done
  echo "$folder"
}

# configure PC_FOLDER ARGUMENT...: configures the sources into a fresh folder; its output in $out.
configure() {
  local pc=$1 build
  shift
  build=$(mktemp -d "$work/build.XXXX")
  out=$(PKG_CONFIG_PATH=$pc "$cmake" -S "$source_dir" -B "$build" -G Ninja "$@" 2>&1)
}
programs_only=(-DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_BENCH=OFF)

refused() {  # refused TEXT PC_FOLDER ARGUMENT...: the configure fails and says TEXT
  local text=$1
  shift
  if configure "$@"; then echo "it configured"; return 1; fi
  grep -qF "$text" <<<"$out" || { echo "$out" | tail -n 15; return 1; }
}
taken() {  # taken PC_FOLDER ARGUMENT...
  configure "$@" || { echo "$out" | tail -n 15; return 1; }
}

check "WebKitGTK 2.41 is refused" refused "'webkit2gtk-4.1 >= 2.42'" \
  "$(pc_folder webkit2gtk-4.1 2.41.92)" "${programs_only[@]}"
check "libnotify 0.7.9 is refused" refused "'libnotify >= 0.7.10'" \
  "$(pc_folder libnotify 0.7.9)" "${programs_only[@]}"
check "WebKitGTK 2.42.0 and libnotify 0.7.10 are taken" taken \
  "$(pc_folder webkit2gtk-4.1 2.42.0 libnotify 0.7.10)" "${programs_only[@]}"
check "a build of the tests without the test variables is refused" \
  refused "TARNWICK_TEST_KNOBS=OFF" "" -DTARNWICK_TEST_KNOBS=OFF

[ "$failures" -eq 0 ]
