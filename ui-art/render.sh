#!/usr/bin/env bash
# Renders the page's two illustrations from their SVG sources into ui/art/. Run by hand after
# editing a source; the build uses the committed .webp files and needs neither tool.
# Needs rsvg-convert (librsvg2-bin) and cwebp (webp).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../ui/art"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for name in welcome empty; do
  rsvg-convert --background-color='#0d0c0b' -o "$tmp/$name.png" "$here/$name.svg"
  cwebp -quiet -q 82 -m 6 -metadata none "$tmp/$name.png" -o "$out/$name.webp"
done
