#!/usr/bin/env bash
# The benchmark suite, on the path users take: HTTPS through libcurl to a
# local server with its own throwaway certificate authority. Each case runs
# side by side with curl on the same request (hyperfine: wall time and CPU,
# user + system), peak memory comes from /usr/bin/time, start-up is measured
# against a C++ hello-world, and in-process decode and render costs come from
# Google Benchmark.
#
#   bench/run.sh [--quick]                         # builds a Release build first
#   SEDGEWAY_BIN=/path/to/sedgeway bench/run.sh    # measures that binary, builds nothing
#
# --quick takes fewer runs. With SEDGEWAY_BIN the in-process rows are left out:
# they measure the source tree, not the given binary. Needs what
# scripts/setup.sh installs, plus openssl. Work files go to build-bench/; the
# table is also written to build-bench/results.md.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build-bench"
data="$out/data"
res="$out/results"
runs=5  # per round: each case runs in several rounds, see hf below
warmup=2
[ "${1:-}" = "--quick" ] && runs=2 && warmup=1

for tool in hyperfine jq curl python3 openssl /usr/bin/time c++; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup.sh" >&2; exit 1; }
done

mkdir -p "$out" "$res"
rm -f "$res"/*
if [ -n "${SEDGEWAY_BIN:-}" ]; then
  bin="$(realpath "$SEDGEWAY_BIN")"
else
  echo "== building (Release)" >&2
  cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DSEDGEWAY_BENCH=ON >/dev/null
  cmake --build "$out" -j2 --target sedgeway sedgeway_bench >/dev/null
  bin="$out/sedgeway"
fi
floor="$out/floor"
[ "$floor" -nt "$root/bench/floor.cc" ] || c++ -o "$floor" "$root/bench/floor.cc"
echo "$bin ($("$bin" --version))" >"$res/version.txt"

echo "== generating answers and a throwaway CA" >&2
[ -f "$data/req-pq.json" ] || python3 "$root/bench/gen.py" "$data"
python3 "$root/tests/standin/certs.py" "$out/pki" >/dev/null
ca="$out/pki/ca.pem"
export SSL_CERT_FILE="$ca"  # how the program is told to trust the CA

# Run from an empty home and folder, so that no configuration file of the
# program (nor a .curlrc) is read: a file named sedgeway in the current
# folder, such as a built binary, would be read as one.
mkdir -p "$out/home"
cd "$out/home"
export HOME="$out/home"

echo "== starting the stand-in" >&2
ports="$out/ports"
rm -f "$ports"
python3 "$root/bench/serve.py" "$data" "$ports" --tls "$out/pki/server.pem" "$out/pki/server.key" \
  --lifetime 3600 >"$out/serve.log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true' EXIT
# The paged answer's 200,000 events take the stand-in some seconds to build.
for _ in $(seq 600); do [ -s "$ports" ] && break; sleep 0.1; done
[ -s "$ports" ] || { echo "the stand-in did not start (see $out/serve.log)" >&2; exit 1; }
url() {  # answer [scheme]
  local scheme=${2:-https}
  echo "$scheme://127.0.0.1:$(awk -v n="$1" -v s="$scheme" '$1 == n && $2 == s { print $3 }' "$ports")"
}

sw() { echo "$bin --server $(url "$@") --token bench"; }
# curl posting the same bytes the program posts for that answer's case.
curl_post() {  # answer path [scheme]
  echo "curl -s --cacert $ca -H 'Content-Type: application/json'" \
    "--data-binary @$data/req-$1.json $(url "$1" "${3:-https}")$2"
}
# hyperfine runs each command's runs in one block, so a neighbour's compile
# starting halfway would land on one side only. Rounds of the whole list
# (A B A B A B ...) spread such drift over both sides; table.py pools them.
hf() {  # name, rounds, runs per round, then hyperfine options (-...) and commands
  local name=$1 rounds=$2 r=$3 opts=() cmds=() all=()
  shift 3
  for a in "$@"; do [[ $a == -* ]] && opts+=("$a") || cmds+=("$a"); done
  for _ in $(seq "$rounds"); do all+=("${cmds[@]}"); done
  echo "== $name" >&2
  hyperfine --style none -w "$warmup" -r "$r" --export-json "$res/$name.json" "${opts[@]}" \
    "${all[@]}" >/dev/null
}

# Start-up of commands that send nothing, against the floor (no shell). Each
# start takes a few milliseconds, so many more runs are cheap and keep one
# disturbed run from moving a median.
hf startup 10 $((runs * 4)) -N -i "$floor" "$bin --version" "$bin --help" "$bin schema" \
  "$bin context" "$bin --token bench query --start 1h --count 0"

# The small query, no shell on either side; more runs, as for start-up.
hf small 10 "$runs" -N "$(sw small) query --start 1h --count 10 --output json" \
  "$(curl_post small /api/query)"

# Large answers, each with the curl | jq pipeline that prints the same table.
jq_csv='["timestamp","severity","message"], (.matches[] | [.timestamp, .severity, .message]) | @csv'
jq_multi='[.matches[] | "Timestamp: \(.timestamp)\nSeverity: \(.severity)\nMessage: \(.message)\n"
  + (if (.thread // "") != "" then "Thread: \(.thread)\n" else "" end)
  + (if (.attributes // {}) != {} then "Attributes:\n" + ([.attributes | to_entries[]
     | "  \(.key): \(.value)\n"] | join("")) else "" end)] | join("\n")'
jq_pq='(.columns | map(.name)), (.values[]) | @csv'
ev="$(curl_post events /api/query)"
pq="$(curl_post pq /api/powerQuery)"
events="$(sw events) query --start 1h --count 5000 --output"
hf events_csv 3 "$runs" "$events csv" "$ev | jq -r '$jq_csv'" "$ev -o /dev/null"
hf pq_csv 3 "$runs" "$(sw pq) power-query x --start 1h --output csv" "$pq | jq -r '$jq_pq'" \
  "$pq -o /dev/null"
hf events_json 3 "$runs" "$events json" "$ev | jq -c ."
hf events_multiline 3 "$runs" "$events multiline" "$ev | jq -j '$jq_multi'"
# Tail: 5,000 events through the hand-over into a pipe (the reader stops
# after 4,999 lines, which ends the tail at its next write).
hf tail_pipe 3 "$runs" "$(sw events) tail -n 5000 --output json | head -n 4999"

# Every page of an hour: 200,000 events in pages of 5,000, each answered
# 200 ms after its request (bench/serve.py). In one go, and, where the
# program has --parallel, with one and with eight requests at a time; those
# two must print the same bytes. The absolute range keeps the slices, and so
# the stand-in's pages, the same from run to run; the warm-up runs have the
# stand-in build the pages of each slice before the clock starts.
export TZ=UTC
all="$(sw pages) query --all --count 5000 --start '2025-12-15 10:00:00' --end '2025-12-15 11:00:00' --output csv"
hf pages_all 1 "$runs" "$all"
if "$bin" query --help 2>/dev/null | grep -q -- '--parallel'; then
  hf pages_parallel 2 3 "$all --parallel 1" "$all --parallel 8"
  for n in 1 8; do sh -c "$all --parallel $n" | md5sum | cut -d' ' -f1 >"$res/pages_parallel_$n.md5"; done
else
  echo "   (no --parallel in this binary: the parallel rows are left out)" >&2
fi

# Settings files, each read by a run that then stops at the checks of its
# settings (nothing is sent): none, the most keys that 64 KiB holds (read),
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
while size + len(f"k{len(lines)}: 1\n") <= 64 << 10:
    lines.append(f"k{len(lines)}: 1\n")
    size += len(lines[-1])
home("max", "".join(lines))
home("keys200k", "".join(f"key{i}: {i}\n" for i in range(200000)))
home("sparse600m", "token: x\n", 600 * 1000 * 1000)
PY
hf settings 3 "$runs" -N -i "env HOME=$settings/none $bin query --start 1h --count 0" \
  "env HOME=$settings/max $bin query --start 1h --count 0" \
  "env HOME=$settings/keys200k $bin query --start 1h --count 0" \
  "env HOME=$settings/sparse600m $bin query --start 1h --count 0"

echo "== peak memory" >&2
mem() {  # name, answer file, command... (median of three runs)
  local name=$1 file=$2 kb=()
  shift 2
  for _ in 1 2 3; do
    /usr/bin/time -f "%M" -o "$res/rss.txt" "$@" >/dev/null
    kb+=("$(tail -1 "$res/rss.txt")")
  done
  kb=($(printf '%s\n' "${kb[@]}" | sort -n))
  echo "$name $(stat -c %s "$file") ${kb[1]}" >>"$res/memory.txt"
}
# The fixed cost of TLS: the same tiny query over https and over plain http.
mem small_https "$data/small.json" $(sw small) query --start 1h --count 10 --output json
mem small_http "$data/small.json" $(sw small http) query --start 1h --count 10 --output json
mem curl_small_https "$data/small.json" sh -c "$(curl_post small /api/query)"
mem curl_small_http "$data/small.json" sh -c "$(curl_post small /api/query http)"
mem events_csv "$data/events.json" $events csv
mem events_json "$data/events.json" $events json
mem events_multiline "$data/events.json" $events multiline
mem pq_csv "$data/pq.json" $(sw pq) power-query x --start 1h --output csv
# Paging: one page against every page with eight requests at a time.
page_args=(query --count 5000 --start '2025-12-15 10:00:00' --end '2025-12-15 11:00:00' --output csv)
curl -s --cacert "$ca" -H 'Content-Type: application/json' --data-binary '{"maxCount":5000}' \
  "$(url pages)/api/query" >"$data/page.json"
mem page_one "$data/page.json" $(sw pages) "${page_args[@]}"
if [ -f "$res/pages_parallel_8.md5" ]; then
  mem pages_parallel_8 "$data/page.json" $(sw pages) "${page_args[@]}" --all --parallel 8
fi

echo "== tail idle CPU (3 s and 9 s runs; polls every 2 s)" >&2
TIMEFORMAT='%3U %3S %3R'  # bash's time: to the millisecond, children included
for secs in 3 9; do
  { time timeout -s INT "$secs" $(sw empty) tail --output json >/dev/null 2>&1 || true; } \
    2>"$res/idle_$secs.txt"
done

if [ -z "${SEDGEWAY_BIN:-}" ]; then
  echo "== in-process (Google Benchmark)" >&2
  SEDGEWAY_BENCH_DATA="$data" "$out/bench/sedgeway_bench" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_format=json >"$res/gbench.json" 2>/dev/null
fi

python3 "$root/bench/table.py" "$res" | tee "$out/results.md"
