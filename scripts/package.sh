#!/usr/bin/env bash
# Sets up a fresh machine, builds the release configuration without the tests and benchmarks, and
# makes the Debian package from it with CPack: build/package/tarnwick_<version>_<arch>.deb.
# Arguments go to the configure step, e.g. -DTARNWICK_WEB_ORIGIN=https://example.org.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The release's date in the metainfo and the package's changelog: the last commit's.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH
cmake --preset release -B build/package -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build build/package
(cd build/package && cpack -G DEB)
ls build/package/tarnwick_*.deb
