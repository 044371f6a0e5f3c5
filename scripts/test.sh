#!/usr/bin/env bash
# Sets everything up, builds sedgeway and runs every test: a short run of each
# fuzz target (clang, ASan+UBSan), the whole suite in an ASan+UBSan build, and
# the whole suite in the normal build, whose ctest summary ends the output;
# where Wine is installed, also the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build

CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSEDGEWAY_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz
ctest --test-dir build-fuzz --output-on-failure -j2

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSEDGEWAY_SANITIZE=ON >/dev/null
cmake --build build-asan
ctest --test-dir build-asan --output-on-failure -j2

# The Windows build under Wine, when Wine and the MinGW-w64 cross compiler are
# installed (scripts/build-windows.sh installs both; its first run builds the
# Windows dependencies, once, into a cache outside the tree).
if command -v x86_64-w64-mingw32-g++-posix >/dev/null &&
   { command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ]; }; then
  bash scripts/build-windows.sh --zip
  # Make the tests' Wine prefix before tests start in parallel.
  wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
  WINEPREFIX="$PWD/build-windows/wine" WINEDEBUG=-all "$wine" build-windows/sedgeway.exe --version >/dev/null
  ctest --test-dir build-windows --output-on-failure -j2
fi

ctest --test-dir build --output-on-failure -j2
