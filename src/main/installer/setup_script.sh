set -eu
dir="${HOME:?is not set or empty}/.tarnwick"
node="$dir/runtime/node"; stamp="$dir/runtime/node.version"; script="$dir/bin/tarnwick.mjs"
mkdir -p "$dir/runtime" "$dir/bin"
tmp="$(mktemp -d "$dir/.setup.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT; trap 'exit 129' HUP; trap 'exit 130' INT; trap 'exit 143' TERM
dist="${TARNWICK_NODE_DIST:-https://nodejs.org}/dist"
fetch() { curl -fsSL --proto '=https' --proto-redir '=https' --connect-timeout 30 --speed-limit 512 --speed-time 60 -o "$2" "$1"; }
if ! { [ -f "$node" ] && [ -x "$node" ]; } || [ -e "$stamp" ]; then
  if ldd --version 2>&1 | grep -qi musl; then echo "this Linux uses musl libc; Tarnwick needs a glibc-based Linux" >&2; exit 3; fi
  case "$(uname -s)-$(uname -m)" in
    Linux-x86_64) platform=linux-x64 ;; Linux-aarch64) platform=linux-arm64 ;;
    Darwin-arm64) platform=darwin-arm64 ;; Darwin-x86_64) platform=darwin-x64 ;;
    *) echo "no Node build for $(uname -sm)" >&2; exit 3 ;;
  esac
  version=""
  if fetch "$dist/index.json" "$tmp/index.json"; then version="$(grep -oE "\"version\":\"v$NODE_MAJOR\\.[0-9]+\\.[0-9]+\"" "$tmp/index.json" | head -n 1 | cut -d '"' -f 4)"; fi
  if ! printf '%s\n' "$version" | grep -qxE "v$NODE_MAJOR\\.[0-9]+\\.[0-9]+"; then echo "couldn't find Node $NODE_MAJOR" >&2; exit 1; fi
  if ! { [ -f "$node" ] && [ -x "$node" ]; } || [ "$(cat "$stamp" 2>/dev/null || true)" != "$version" ]; then
    archive="node-$version-$platform.tar.gz"
    fetch "$dist/$version/$archive" "$tmp/$archive"; fetch "$dist/$version/SHASUMS256.txt" "$tmp/SHASUMS256.txt"
    grep " $archive\$" "$tmp/SHASUMS256.txt" > "$tmp/$archive.sha256"
    (cd "$tmp" && { sha256sum -c "$archive.sha256" >/dev/null || shasum -a 256 -c "$archive.sha256" >/dev/null; })
    tar -xzf "$tmp/$archive" -C "$tmp" "node-$version-$platform/bin/node"; new="$tmp/node-$version-$platform/bin/node"
    if [ -L "$new" ] || [ ! -f "$new" ]; then echo "the archive's bin/node is not a regular file" >&2; exit 1; fi
    mv -f "$new" "$node"
    if [ -e "$dir/runtime/tarnwick-daemon" ]; then ln -f "$node" "$dir/runtime/tarnwick-daemon.new"; mv -f "$dir/runtime/tarnwick-daemon.new" "$dir/runtime/tarnwick-daemon"; fi
  fi
  printf '%s\n' "$version" > "$tmp/node.version"; mv -f "$tmp/node.version" "$stamp"
fi
if [ ! -f "$script" ] && fetch "$TARNWICK_HOST/tarnwick.mjs" "$tmp/tarnwick.mjs"; then mv -f "$tmp/tarnwick.mjs" "$script"; fi
TARNWICK_API_URL="${TARNWICK_API_URL:-$TARNWICK_HOST}" "$node" "$script" setup
