#!/usr/bin/env bash
# The Debian package scripts/package.sh makes: it is named and versioned from the project, depends
# on the libraries its programs link, holds the installed files and nothing else, its programs
# read none of the tests' variables, and lintian reports neither error nor warning on it (its
# whole output is printed).
# Usage: package_test.sh PACKAGE VERSION
set -uo pipefail

deb=$1
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
source "$(dirname "$0")/../smoke/smoke_helpers.sh"

check "the package is named tarnwick_${version}" \
  test "$(basename "$deb")" = "tarnwick_${version}_$(dpkg --print-architecture).deb" -a -s "$deb"
[ -s "$deb" ] || exit 1

field() { dpkg-deb -f "$deb" "$1"; }
check "its version is the project's" test "$(field Version)" = "$version"
depends=$(field Depends)
for library in libgtk-3-0 libwebkit2gtk-4.1-0 libayatana-appindicator3-1 libnotify4 libc6 curl \
  bubblewrap xdg-dbus-proxy; do
  check "it depends on $library" grep -q "\\b$library\\b" <<<"$depends"
done
check "its description has a body" test "$(field Description | wc -l)" -ge 3

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print substr($6, 2) }')
app=dev.tarnwick.tray
for file in /usr/bin/tarnwick-tray /usr/bin/tarnwick-hook /usr/libexec/tarnwick/tarnwick-tray-window \
  /usr/share/applications/$app.desktop /usr/share/metainfo/$app.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/$app.svg /usr/share/icons/hicolor/22x22/apps/$app.png \
  /usr/share/doc/tarnwick/copyright /usr/share/doc/tarnwick/changelog.gz \
  /usr/share/man/man1/tarnwick-tray.1.gz /usr/share/man/man1/tarnwick-hook.1.gz; do
  check "it holds $file" grep -qx "$file" <<<"$files"
done
strays=$(grep -vE '^/usr/(bin/tarnwick-(tray|hook)|libexec/tarnwick/tarnwick-tray-window|share/(applications|metainfo)/dev\.tarnwick\.tray\.|share/icons/hicolor/|share/man/man1/tarnwick-(tray|hook)\.1\.gz$|share/doc/tarnwick/)' <<<"$files")
check "it holds nothing else" test -z "$strays"
[ -z "$strays" ] || echo "$strays"

# A program that reads a variable holds its name; the tests' all begin so.
dpkg-deb -x "$deb" "$work/root"
knobs=$(grep -rlF TARNWICK_TEST_ "$work/root" | sed "s|^$work/root||")
check "no file of it names a test variable" test -z "$knobs"
[ -z "$knobs" ] || echo "$knobs"

echo "--- lintian"
lintian --fail-on error,warning "$deb" 2>&1 | tee "$work/lintian.log"
lintian_status=${PIPESTATUS[0]}
check "lintian reports neither error nor warning" test "$lintian_status" -eq 0

[ "$failures" -eq 0 ]
