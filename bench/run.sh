#!/usr/bin/env bash
# The benchmark suite: builds a Release build, serves generated answers from
# the local stand-in on 127.0.0.1, and prints a table of medians and ratios,
# each pair measured side by side in the same run (hyperfine), peak memory
# (/usr/bin/time), in-process decode and render costs (Google Benchmark) and
# the idle CPU of `tail`.
#
#   bench/run.sh [--quick]
#
# --quick takes fewer runs. Needs what scripts/setup.sh installs. Work files go
# to build-bench/; the table is also written to build-bench/results.md.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build-bench"
data="$out/data"
runs=15
warmup=3
[ "${1:-}" = "--quick" ] && runs=5 && warmup=1

for tool in hyperfine jq curl python3 /usr/bin/time cmake ninja; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup.sh" >&2; exit 1; }
done

echo "== building (Release)" >&2
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DSEDGEWAY_BENCH=ON >/dev/null
ninja -C "$out" sedgeway sedgeway_bench bench_floor >/dev/null
bin="$out/sedgeway"
floor="$out/bench/bench_floor"

echo "== generating answers" >&2
[ -f "$data/pq.json" ] || python3 "$root/bench/gen.py" "$data"

echo "== starting the stand-in" >&2
ports="$out/ports"
rm -f "$ports"
python3 "$root/bench/serve.py" "$data" "$ports" --lifetime 1800 >"$out/serve.log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$ports" ] && break; sleep 0.1; done
[ -s "$ports" ] || { echo "the stand-in did not start (see $out/serve.log)" >&2; exit 1; }
port() { awk -v n="$1" '$1 == n { print $2 }' "$ports"; }
url() { echo "http://127.0.0.1:$(port "$1")"; }

payload="$data/payload.json"
sw() { echo "$bin --server $(url "$1") --token bench"; }
res="$out/results"
mkdir -p "$res"
hf() {  # name, then hyperfine arguments
  local name=$1
  shift
  echo "== $name" >&2
  hyperfine --style none -w "$warmup" -r "$runs" --export-json "$res/$name.json" "$@" >/dev/null
}

# Start-up of commands that send nothing, against the floor (no shell).
# Each start takes a few milliseconds, so many more runs are cheap and keep
# one disturbed run from moving a median.
saved="$runs $warmup"
runs=$((runs * 20))
warmup=20
hf startup -N -i "$floor" "$bin --version" "$bin schema" "$bin context" "$bin --help" \
  "$bin --token bench query --start 1h --count 0"
read -r runs warmup <<<"$saved"

# The small query over loopback.
hf small "$(sw small) query --start 1h --count 10 --output json" \
  "curl -s -d @$payload $(url small)/api/query" \
  "curl -s -d @$payload $(url small)/api/query | jq -c ."

# Large answers, each with the curl | jq pipeline that prints the same table.
jq_csv='["timestamp","severity","message"], (.matches[] | [.timestamp, .severity, .message]) | @csv'
jq_multi='[.matches[] | "Timestamp: \(.timestamp)\nSeverity: \(.severity)\nMessage: \(.message)\n"
  + (if (.thread // "") != "" then "Thread: \(.thread)\n" else "" end)
  + (if (.attributes // {}) != {} then "Attributes:\n" + ([.attributes | to_entries[]
     | "  \(.key): \(.value)\n"] | join("")) else "" end)] | join("\n")'
jq_pq='(.columns | map(.name)), (.values[]) | @csv'
ev="$(url events)/api/query"
pq="$(url pq)/api/powerQuery"
hf events_json "$(sw events) query --start 1h --count 5000 --output json" \
  "curl -s -d @$payload $ev | jq -c ."
hf events_csv "$(sw events) query --start 1h --count 5000 --output csv" \
  "curl -s -d @$payload $ev | jq -r '$jq_csv'"
hf events_multiline "$(sw events) query --start 1h --count 5000 --output multiline" \
  "curl -s -d @$payload $ev | jq -j '$jq_multi'"
hf pq_csv "$(sw pq) power-query 'x' --start 1h --output csv" \
  "curl -s -d @$payload $pq | jq -r '$jq_pq'" \
  "curl -s -d @$payload -o /dev/null $pq"
# Tail: 5,000 events through the hand-over into a pipe (the reader stops
# after 4,999 lines, which ends the tail at its next write).
hf tail_pipe "$(sw events) tail -n 5000 --output json | head -n 4999"

# Settings files, each read by a run that then stops at the checks of its
# settings (nothing is sent): none, the most keys that 1 MiB holds (read),
# 200,000 keys (3.4 MB) and a sparse 600 MB file (both refused by their size).
settings="$data/settings"
python3 - "$settings" <<'PY'
import os, sys
root = sys.argv[1]
def home(name, text=None, size=None):
    folder = os.path.join(root, name, ".config", "sedgeway")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "sedgeway.yaml")
    if text is not None:
        with open(path, "w") as f:
            f.write(text)
    if size is not None:
        os.truncate(path, size)
os.makedirs(os.path.join(root, "none"), exist_ok=True)
lines, size = [], 0
while size + len(f"k{len(lines)}: 1\n") <= 1 << 20:
    lines.append(f"k{len(lines)}: 1\n")
    size += len(lines[-1])
home("max", "".join(lines))
home("keys200k", "".join(f"key{i}: {i}\n" for i in range(200000)))
home("sparse600m", "token: x\n", 600 * 1000 * 1000)
PY
hf settings -N -i "env HOME=$settings/none $bin query --start 1h --count 0" \
  "env HOME=$settings/max $bin query --start 1h --count 0" \
  "env HOME=$settings/keys200k $bin query --start 1h --count 0" \
  "env HOME=$settings/sparse600m $bin query --start 1h --count 0"

echo "== peak memory" >&2
mem() {  # name, answer file, command...
  local name=$1 file=$2
  shift 2
  /usr/bin/time -f "%M" -o "$res/rss.txt" "$@" >/dev/null
  echo "$name $(stat -c %s "$file") $(tail -1 "$res/rss.txt")" >>"$res/memory.txt"
}
rm -f "$res/memory.txt"
mem events_json "$data/events.json" $(sw events) query --start 1h --count 5000 --output json
mem events_csv "$data/events.json" $(sw events) query --start 1h --count 5000 --output csv
mem events_multiline "$data/events.json" $(sw events) query --start 1h --count 5000 --output multiline
mem pq_csv "$data/pq.json" $(sw pq) power-query x --start 1h --output csv

echo "== tail idle CPU (3 s and 9 s runs; polls every 2 s)" >&2
for secs in 3 9; do
  /usr/bin/time -f "%U %S %e" -o "$res/idle_$secs.txt" timeout -s INT "$secs" \
    $(sw empty) tail --output json >/dev/null || true
done

echo "== in-process (Google Benchmark)" >&2
SEDGEWAY_BENCH_DATA="$data" "$out/bench/sedgeway_bench" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$res/gbench.json" 2>/dev/null

python3 "$root/bench/table.py" "$res" | tee "$out/results.md"
