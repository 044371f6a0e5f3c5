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

bin_dir=$(cd "$build_dir" && pwd)
port=$(cat "$workdir/port")
export PATH="$bin_dir:$PATH"
export SCALYR_SERVER="http://127.0.0.1:$port"
export SCALYR_TOKEN=demo-token
# The tour reads no configuration file from your home directory, and the
# files it writes (a cursor, messages for the MCP server) go there too.
export HOME="$workdir"
cd "$workdir"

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

say "A PowerQuery table: server errors per host and status"
run sedgeway power-query 'status >= 500 | group count() by serverHost, status | limit 4' --start 24h \
  --output table

say "A numeric series as a chart: server errors in 30-minute buckets over a day"
run sedgeway numeric-query 'status >= 500' --function count --start 24h --buckets 48 --output chart

say "The most common values of a field, as a chart"
run sedgeway facet-query 'status >= 400' uriPath --start 24h --count 6 --output chart

say "A series from precomputed summaries: server errors per 6 hours"
run sedgeway timeseries-query 'status >= 500' --start 24h --buckets 4 --output csv

say "A whole range in 4 parallel time slices, stopped after 4 events; the cursor keeps its place"
errors=('status >= 500' --start 30m --all --parallel 4 --cursor errors.cursor --output csv
        --columns "timestamp,serverHost,status")
run sedgeway query "${errors[@]}" --max-events 4
run grep -E '^(slice|skip|finished)=' errors.cursor

say "The same command with the same cursor goes on where the first run stopped"
run sedgeway query "${errors[@]}"
run grep -E '^finished=' errors.cursor

say "Following a log live (stopped after 5 seconds)"
show sedgeway tail --lines 3 --output compact
timeout --signal=INT 5 sedgeway tail --lines 3 --output compact || true

say "In a pipe the output is JSON, ready for scripts"
printf '$ %s\n' "sedgeway facet-query '*' method --start 1h --count 3 | cat"
sedgeway facet-query '*' method --start 1h --count 3 | cat

say "Errors as JSON, with an exit code per kind of failure"
show sedgeway query --count 0 --error-format json
sedgeway query --count 0 --error-format json || echo "exit status $?"

say "The query commands as tools for AI agents: one MCP exchange on standard input"
cat >mcp.jsonl <<'JSON'
{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"demo","version":"1"}}}
{"jsonrpc":"2.0","method":"notifications/initialized"}
{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"facet_query","arguments":{"filter":"status >= 500","field":"serverHost","start":"1h","count":3}}}
JSON
run cat mcp.jsonl
printf '$ %s\n' "sedgeway mcp <mcp.jsonl | jq -c '.result | .serverInfo // .structuredContent'"
sedgeway mcp <mcp.jsonl | jq -c '.result | .serverInfo // .structuredContent'

say "Self-description for scripts and agents"
run sedgeway schema --pretty
printf '$ %s\n' "sedgeway context | head -n 12"
sedgeway context | head -n 12 || true

say "Done. Try the commands yourself against the stand-in:"
echo "  python3 tests/standin/standin.py --sample --port 8080 &"
echo "  export SCALYR_SERVER=http://127.0.0.1:8080 SCALYR_TOKEN=demo"
echo "  $build_dir/sedgeway --help"
