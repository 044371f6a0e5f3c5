#!/usr/bin/env bash
# Installs every Debian package that building, running and testing sedgeway need,
# and the npm packages of the MCP client test (tests/mcp).
# Safe to run more than once; does nothing when everything is already present.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config clang-14 libclang-rt-14-dev
  libcurl4 libcurl4-openssl-dev ca-certificates
  libsimdjson-dev libyaml-dev libre2-dev libutf8proc-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  python3 openssl less
  hyperfine jq time
  bash-completion zsh fish man-db groff-base file dpkg-dev gzip lintian
)
# node and npm run the MCP client test. A machine whose Node.js comes from
# elsewhere keeps it: that nodejs package brings its own npm and conflicts
# with Debian's.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The official MCP SDK client, at the versions package-lock.json pins. The
# stamp (a copy of the lock) skips the install when nothing has changed.
mcp="$root/tests/mcp"
if ! cmp -s "$mcp/package-lock.json" "$mcp/node_modules/.installed-lock" 2>/dev/null; then
  (cd "$mcp" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  cp "$mcp/package-lock.json" "$mcp/node_modules/.installed-lock"
fi
