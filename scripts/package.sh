#!/usr/bin/env bash
# Sets up a fresh machine, builds the release configuration without the tests, the benchmarks and
# the test variables they steer the programs with, makes the Debian package from it with CPack,
# build/package/tarnwick_<version>_<arch>.deb, and checks it (tests/packaging/package_test.sh).
# Arguments go to the configure step, e.g. -DTARNWICK_WEB_ORIGIN=https://example.org, or
# -DTARNWICK_WERROR=ON (as scripts/test.sh gives it) to stop at a warning.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The release's date in the metainfo, the manual pages and the package's changelog: the last
# commit's.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH
# The prefix is the package's: the tray's way to its window program is worked out against it when
# a folder is given absolute.
cmake --preset release -B build/package -DCMAKE_INSTALL_PREFIX=/usr -DTARNWICK_BUILD_TESTS=OFF \
  -DTARNWICK_BUILD_BENCH=OFF -DTARNWICK_TEST_KNOBS=OFF -DTARNWICK_WERROR=OFF "$@" >/dev/null
cmake --build build/package
(cd build/package && cpack -G DEB)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/package/CMakeCache.txt)
deb=build/package/tarnwick_${version}_$(dpkg --print-architecture).deb
tests/packaging/package_test.sh "$deb" "$version"
echo "$deb"
