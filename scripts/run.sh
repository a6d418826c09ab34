#!/usr/bin/env bash
# Sets up a fresh machine, builds, and starts tarnwick-tray.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release
exec build/release/bin/tarnwick-tray "$@"
