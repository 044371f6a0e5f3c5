#!/usr/bin/env bash
# Sets everything up, builds sedgeway and runs every test, in three builds:
#
#   build/       the normal build (the compiler's default, RelWithDebInfo): the
#                whole suite, unit and black-box; its ctest summary ends the
#                output.
#   build-asan/  clang-14, ASan+UBSan: every unit test, the black-box modules
#                where memory is at stake (tests/CMakeLists.txt says which and
#                why) and a five-second run of each libFuzzer target.
#   build-tsan/  clang-14, ThreadSanitizer: only what runs threads (the MCP
#                server, tail, `query --all`, cancellation), unit and black-box.
#
# The sanitizer builds compile at -O1 with line tables only
# (scripts/sanitizer-build.sh), the test programs' own code at -O0
# (tests/CMakeLists.txt). Where Wine is installed, also the Windows build under
# Wine. Prints the set-up's time, each phase's, and the total after set-up.
set -euo pipefail
cd "$(dirname "$0")/.."

# Runs a command and prints how long it took, as "NAME: N s (cpu M s)": the
# processor time of the command and all it started, the figure that stays put
# when the machine is shared.
cpu_file="$(mktemp)"
trap 'rm -f "$cpu_file"' EXIT
children_cpu() {  # in hundredths of a second
  times >"$cpu_file"
  cpu=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%d", (u[1] * 60 + u[2] + s[1] * 60 + s[2]) * 100 }' "$cpu_file")
}
timed() {
  local name="$1" t0=$SECONDS c0
  shift
  children_cpu
  c0=$cpu
  "$@"
  children_cpu
  echo "$name: $((SECONDS - t0)) s (cpu $(((cpu - c0 + 50) / 100)) s)"
}

timed set-up bash scripts/setup.sh
start=$SECONDS

source scripts/sanitizer-build.sh
# Four tests at a time on two cores: the black-box tests mostly wait (on the
# stand-in, on timers and signals) and keep a third of two cores busy at -j2;
# the fuzz targets, which do not wait, take two slots each (fuzz/CMakeLists.txt).
jobs=4

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
timed "build (normal)" cmake --build build

cmake -S . -B build-asan "${sanitizer_build[@]}" -DSEDGEWAY_SANITIZE=ON -DSEDGEWAY_FUZZ=ON >/dev/null
timed "build (asan)" cmake --build build-asan
timed "tests (asan)" ctest --test-dir build-asan --output-on-failure -j"$jobs"

cmake -S . -B build-tsan "${sanitizer_build[@]}" -DSEDGEWAY_SANITIZE=thread >/dev/null
timed "build (tsan)" cmake --build build-tsan --target tsan_suite
timed "tests (tsan)" ctest --test-dir build-tsan --output-on-failure -j"$jobs" -E _NOT_BUILT

# The Windows build under Wine, when Wine and the MinGW-w64 cross compiler are
# installed (scripts/build-windows.sh installs both; its first run builds the
# Windows dependencies, once, into a cache outside the tree).
if command -v x86_64-w64-mingw32-g++-posix >/dev/null &&
   { command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ]; }; then
  timed "build (windows)" bash scripts/build-windows.sh --zip
  # Make the tests' Wine prefix before tests start in parallel.
  wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
  WINEPREFIX="$PWD/build-windows/wine" WINEDEBUG=-all "$wine" build-windows/sedgeway.exe --version >/dev/null
  timed "tests (windows)" ctest --test-dir build-windows --output-on-failure -j2
fi

# The normal build's tests come last. Their summary is held back until the
# total time is printed, so that the summary ends the output.
t0=$SECONDS
status=0
ctest --test-dir build --output-on-failure -j"$jobs" | {
  held=()
  while IFS= read -r line; do
    if [ ${#held[@]} -gt 0 ] || [[ "$line" =~ tests\ passed,\ .*\ tests\ failed\ out\ of ]]; then
      held+=("$line")
    else
      printf '%s\n' "$line"
    fi
  done
  echo "tests (normal): $((SECONDS - t0)) s"
  total=$((SECONDS - start))
  echo "tests: $((total / 60)) min $((total % 60)) s"
  [ ${#held[@]} -eq 0 ] || printf '%s\n' "" "${held[@]}"
} || status=$?
exit "$status"
