#!/usr/bin/env bash
# Writes PNGs of every view of the manager page, in both themes, at 1100x720 and 600x800, from
# headless Chromium behind the scripted bridge; then the overview and the sign-in view from the
# real tarnwick-tray window on a private X server. They are for a person to look at.
# Usage: scripts/screenshots.sh [OUTPUT_FOLDER]   (default build/screenshots)
# TARNWICK_SHOTS_ONLY=REGEX keeps only the browser views whose names match.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/screenshots}")
mkdir -p "$out"

cmake --preset ci >/dev/null
cmake --build --preset ci -j4 --target tarnwick-ui-assets tarnwick-tray >/dev/null
build=build/ci

TARNWICK_UI_ASSETS="$PWD/$build/tests/tarnwick-ui-assets" TARNWICK_CHROMIUM=$(command -v chromium) \
  TARNWICK_SHOTS_DIR="$out" node --test --test-reporter=dot tests/ui/shots/screenshots.mjs

# The real window: signed in with the agent running, then signed out.
for state in overview signin; do
  TARNWICK_SHOTS_STATE=$state bash tests/smoke/with_desktop.sh bash tests/ui/shots/real_window.sh \
    "$PWD/$build/bin/tarnwick-tray" "$PWD/tests/agent/tarnwick.mjs" \
    "$out/tray-$state.png" || echo "no picture of the real window ($state)" >&2
done
echo "pictures in $out"
