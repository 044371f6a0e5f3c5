#!/usr/bin/env bash
# The long fuzz run, beside the five seconds per target that scripts/test.sh
# gives each one. Builds the fuzz targets in scripts/test.sh's ASan+UBSan build
# (clang-14, build-asan), then runs each target in turn for SECONDS, from its
# committed seeds (fuzz/corpus/NAME, read only) and what earlier runs found
# (build-asan/fuzz/corpus-work/NAME, which the test command's runs share).
# Prints runs, time, runs per second and new inputs per target; stops at the
# first failure, naming the input that shows it.
#
#   scripts/fuzz.sh                    every target, 3 minutes each
#   scripts/fuzz.sh 600 decode_fuzz    one target, 10 minutes
#   FUZZ_SECONDS=60 scripts/fuzz.sh    every target, 1 minute each
#
# An input that shows a fault, once fixed, belongs in fuzz/corpus/NAME so that
# every later run starts from it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-180}"
if [[ $# -gt 0 && "$1" =~ ^[0-9]+$ ]]; then
  seconds="$1"
  shift
fi
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

source scripts/sanitizer-build.sh
cmake -S . -B build-asan "${sanitizer_build[@]}" -DSEDGEWAY_SANITIZE=ON -DSEDGEWAY_FUZZ=ON >/dev/null
cmake --build build-asan --target "${targets[@]}"

stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -1; }

logs="build-asan/fuzz/long-run"
mkdir -p "$logs"
printf '%-18s %12s %8s %10s %6s\n' target runs seconds runs/s new
for target in "${targets[@]}"; do
  work="build-asan/fuzz/corpus-work/$target"
  mkdir -p "$work"
  log="$logs/$target.log"
  status=0
  "build-asan/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build-asan/fuzz/$target-" "$work" "fuzz/corpus/$target" >"$log" 2>&1 ||
    status=$?
  took="$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)"
  printf '%-18s %12s %8s %10s %6s\n' "$target" "$(stat number_of_executed_units)" "$took" \
    "$(stat average_exec_per_sec)" "$(stat new_units_added)"
  if [[ $status -ne 0 ]]; then
    echo "$target failed (exit $status); its log: $log" >&2
    grep -m1 -o "Test unit written to .*" "$log" >&2 || true
    exit 1
  fi
done
