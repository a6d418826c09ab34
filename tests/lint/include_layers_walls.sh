#!/usr/bin/env bash
# The include check's walls: in a small tree laid out as ours, the window program including the
# tray's backend, or the backend including the window program, fails the check; the same tree
# with only the includes each may make passes.
set -euo pipefail
check=("$@")  # the interpreter and the script
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/src/{common,window_link,bin/tarnwick-tray-window,main/shell/gtk}
echo '#pragma once' > "$tree/src/common/result.h"
echo '#include "common/result.h"' > "$tree/src/window_link/frames.h"
printf '#include "common/result.h"\n#include "window_link/frames.h"\n' \
  > "$tree/src/bin/tarnwick-tray-window/server.cpp"
echo '#include "window_link/frames.h"' > "$tree/src/main/shell/gtk/window_process.cpp"
"${check[@]}" --check --root "$tree" >/dev/null || { echo "a tree within its walls failed"; exit 1; }

expect_refused() {  # FILE INCLUDE
  local file=$tree/$1 kept
  kept=$(cat "$file")
  echo "#include \"$2\"" >> "$file"
  if "${check[@]}" --check --root "$tree" > "$tree/out"; then
    echo "not refused: $1 including $2"; exit 1
  fi
  grep -q '^wall:' "$tree/out" || { cat "$tree/out"; exit 1; }
  echo "$kept" > "$file"
}
expect_refused src/bin/tarnwick-tray-window/server.cpp shell/gtk/window_process.cpp
expect_refused src/main/shell/gtk/window_process.cpp bin/tarnwick-tray-window/server.cpp
echo "both walls hold"
