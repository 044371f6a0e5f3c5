#!/usr/bin/env bash
# Sets everything up, builds sedgeway and tours its commands against the local
# stand-in service in sample mode: no account and no network needed.
#
# SEDGEWAY_BUILD_DIR chooses the build directory (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${SEDGEWAY_BUILD_DIR:-build}
bash scripts/setup.sh
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target sedgeway

workdir=$(mktemp -d)
standin_pid=""
cleanup() {
  if [ -n "$standin_pid" ]; then
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
  fi
  rm -rf "$workdir"
}
trap cleanup EXIT

# The stand-in picks a free port on 127.0.0.1 and writes it to the port file.
python3 tests/standin/standin.py --sample --port 0 --port-file "$workdir/port" \
  --lifetime 600 >"$workdir/standin.log" 2>&1 &
standin_pid=$!
for _ in $(seq 100); do
  [ -s "$workdir/port" ] && break
  kill -0 "$standin_pid" 2>/dev/null || { cat "$workdir/standin.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$workdir/port" ] || { echo "the stand-in service did not start" >&2; exit 1; }

export PATH="$PWD/$build_dir:$PATH"
export SCALYR_SERVER="http://127.0.0.1:$(cat "$workdir/port")"
export SCALYR_TOKEN=demo-token
# The tour reads no configuration file from your home directory.
export HOME="$workdir"

say() { printf '\n\033[1m# %s\033[0m\n' "$*"; }
# Shows a command line as it would be typed, then runs it.
show() {
  local line="$" word
  for word in "$@"; do
    if [[ "$word" =~ ^[A-Za-z0-9_./:=,-]+$ ]]; then line+=" $word"; else line+=" ${word@Q}"; fi
  done
  printf '%s\n' "$line"
}
run() {
  show "$@"
  "$@"
}

say "The stand-in service answers at $SCALYR_SERVER with generated sample events."
run sedgeway --version

say "Raw events: server errors of the last hour, one line each"
run sedgeway query 'status >= 500' --start 1h --count 5 --output compact

say "One event with all its attributes"
run sedgeway query --start 10m --count 1 --output multiline

say "A PowerQuery table: server errors per host"
run sedgeway power-query 'status >= 500 | group count() by serverHost' --start 1h --output csv

say "A numeric series: server errors in six 10-minute buckets"
run sedgeway numeric-query 'status >= 500' --function count --start 1h --buckets 6 --output csv

say "The most common values of a field"
run sedgeway facet-query '*' uriPath --start 1h --count 5 --output csv

say "A series from precomputed summaries: server errors per 6 hours"
run sedgeway timeseries-query 'status >= 500' --start 24h --buckets 4 --output csv

say "Following a log live (stopped after 5 seconds)"
show sedgeway tail --lines 3 --output compact
timeout --signal=INT 5 sedgeway tail --lines 3 --output compact || true

say "In a pipe the output is JSON, ready for scripts"
printf '$ %s\n' "sedgeway facet-query '*' method --start 1h --count 3 | cat"
sedgeway facet-query '*' method --start 1h --count 3 | cat

say "Errors as JSON, with an exit code per kind of failure"
show sedgeway query --count 0 --error-format json
sedgeway query --count 0 --error-format json || echo "exit status $?"

say "Self-description for scripts and agents"
run sedgeway schema --pretty
printf '$ %s\n' "sedgeway context | head -n 12"
sedgeway context | head -n 12 || true

say "Done. Try the commands yourself against the stand-in:"
echo "  python3 tests/standin/standin.py --sample --port 8080 &"
echo "  export SCALYR_SERVER=http://127.0.0.1:8080 SCALYR_TOKEN=demo"
echo "  $build_dir/sedgeway --help"
