#!/usr/bin/env bash
# Installs every Debian package that building, running and testing sedgeway need.
# Safe to run more than once; does nothing when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-14 libclang-rt-14-dev
  libcurl4 libcurl4-openssl-dev ca-certificates
  libsimdjson-dev libyaml-dev libre2-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  python3 openssl less
  hyperfine jq time
  bash-completion zsh fish man-db groff-base file dpkg-dev gzip
)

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
