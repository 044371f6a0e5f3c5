#!/usr/bin/env bash
# Sets everything up, builds sedgeway and shows it working against the local
# stand-in service.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target sedgeway

run() {
  printf '\n$ %s\n' "$*"
  "$@"
}

run build/sedgeway --help
run build/sedgeway schema
