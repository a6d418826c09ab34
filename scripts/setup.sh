#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test Tarnwick, then the npm packages
# from the committed lock file. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

# Every command that the build, tests/, scripts/, bench/ and .ci/ call comes from a package here,
# even where a machine image has it already: a minimal Debian lacks ps, for one.
packages=(
  build-essential cmake ninja-build pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev
  nlohmann-json3-dev libboost-dev libbrotli-dev libssl-dev
  libgtest-dev libgmock-dev googletest
  bubblewrap xdg-dbus-proxy              # the web engine's sandbox, which the window program tries
  util-linux                             # unshare and setpriv: the test of a machine without it
  clang-16 libclang-rt-16-dev            # the fuzzers
  curl                                   # the benchmarks' peer, the demo's heartbeat
  procps                                 # ps: the smoke tests' and benchmarks' process trees
  xvfb xauth dbus dbus-x11 x11-utils     # the private desktop; xwininfo and xprop
  libxtst-dev                            # XTest: the page benchmarks' clicker
  libxdamage-dev                         # Damage: the page benchmarks' count of repaints
  libglib2.0-bin                         # gdbus: the tray's icon and menu on the session bus
  dbus-bin                               # dbus-monitor: the notifications the smoke tests read off the bus
  imagemagick                            # import and convert: screenshots of the real window
  chromium chromium-headless-shell       # the manager page's browser tests
  python3 python3-fonttools python3-brotli  # scripts/subset-font.py
  desktop-file-utils appstream           # the install test: desktop-file-validate, appstreamcli
  dpkg-dev lintian                       # the package: dpkg-shlibdeps for CPack, lintian for its test
)

# Node is already on the build machines; Debian's is only a fallback.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
fi

if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
  npm ci --no-audit --no-fund
fi
