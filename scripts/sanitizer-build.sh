# Sourced by scripts/test.sh and scripts/fuzz.sh: the CMake arguments of the
# sanitizer builds (build-asan, build-tsan), kept in one place so that both
# scripts configure build-asan alike and neither undoes the other's build.
# clang-14 at -O1 with line tables only: the sanitizers' reports still name
# file and line, at about half the compile time of -O2 -g (and a third of
# GCC's, whose ASan+UBSan builds are the slowest by far).
# shellcheck disable=SC2034  # used by the scripts that source this file
sanitizer_build=(-G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG")
