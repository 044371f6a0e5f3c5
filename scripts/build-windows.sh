#!/usr/bin/env bash
# Cross-builds sedgeway.exe for Windows on x86-64 from this Debian machine.
#
# The dependencies (libcurl with Schannel and zlib, simdjson, RE2, libyaml,
# utf8proc, GoogleTest) come as Debian source packages at the versions the Linux
# build links, fetched through apt with a private sources list (the machine's own apt
# configuration is not touched), and are built static, once, into a cache
# folder outside the tree:
#   ${SEDGEWAY_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/sedgeway-windows}
# Then sedgeway.exe and its unit tests are built in build-windows/.
#
#   scripts/build-windows.sh          build (installs MinGW-w64 and Wine if missing)
#   scripts/build-windows.sh --zip    also pack dist/sedgeway-<version>-windows-x86_64.zip
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cache="${SEDGEWAY_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/sedgeway-windows}"
build="$root/build-windows"
triple=x86_64-w64-mingw32
jobs="$(nproc)"

make_zip=0
for a in "$@"; do
  case "$a" in
    --zip) make_zip=1 ;;
    *) echo "usage: $0 [--zip]" >&2; exit 2 ;;
  esac
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The cross compiler, the tools that unpack Debian sources, and Wine to run
# the result. zip packs the release. RE2's Debian source leaves out its
# generated Unicode tables: perl, Python and Debian's Unicode data remake them.
packages=(g++-mingw-w64-x86-64-posix cmake ninja-build pkg-config dpkg-dev make zip wine64 wine
          perl python3 python3-six unicode-data)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Source packages and the Linux package whose version each is pinned to.
sources=(curl:libcurl4-openssl-dev zlib:zlib1g-dev simdjson:libsimdjson-dev
         re2:libre2-dev libyaml:libyaml-dev googletest:googletest utf8proc:libutf8proc-dev)

apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/cache"
codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cat >"$apt_dir/sources.list" <<LIST
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename main
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $codename-security main
LIST
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
          -o "Dir::Cache::Archives=$apt_dir/archives")

# The version of each source: the one the installed Linux package was built
# from, or else the newest the release offers.
pins=()
need_lists=0
[ -n "$(ls "$apt_dir/lists" 2>/dev/null | grep -v partial)" ] || need_lists=1
if [ $need_lists -eq 1 ]; then apt-get "${apt_opts[@]}" update -qq; fi
for entry in "${sources[@]}"; do
  src="${entry%%:*}" bin="${entry#*:}"
  v="$(dpkg-query -W -f='${source:Version}' "$bin" 2>/dev/null || true)"
  if [ -z "$v" ]; then
    v="$(apt-cache "${apt_opts[@]}" showsrc "$src" | awk '/^Version:/ {print $2}' | sort -V | tail -1)"
  fi
  [ -n "$v" ] || { echo "no source version found for $src" >&2; exit 1; }
  pins+=("$src=$v")
done

# The dependencies are rebuilt when the pins, the compiler or the recipe
# below change; bump recipe when changing how they are built.
recipe=2
stamp_text="$(printf '%s\n' "recipe $recipe" "${pins[@]}"; $triple-g++-posix --version | head -1)"
prefix="$cache/prefix"
if [ "$(cat "$cache/stamp" 2>/dev/null)" != "$stamp_text" ]; then
  echo "Building the Windows dependencies into $cache (once)..." >&2
  rm -rf "$cache/src" "$cache/work" "$prefix" "$cache/stamp"
  mkdir -p "$cache/src" "$cache/work" "$prefix/lib/pkgconfig" "$prefix/include"
  # apt checks each file against the release's signed index before unpacking.
  if ! (cd "$cache/src" && apt-get "${apt_opts[@]}" source -qq "${pins[@]}" >/dev/null 2>"$cache/apt-source.log"); then
    apt-get "${apt_opts[@]}" update -qq
    (cd "$cache/src" && apt-get "${apt_opts[@]}" source -qq "${pins[@]}" >/dev/null)
  fi
  srcdir() { find "$cache/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -1; }

  cm() {  # cm NAME SOURCE-DIR [CMake options...]: configure, build, install
    local name="$1" dir="$2"; shift 2
    cmake -S "$dir" -B "$cache/work/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DSEDGEWAY_WINDOWS_PREFIX="$prefix" \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >"$cache/work/$name.log"
    cmake --build "$cache/work/$name" -j "$jobs" >>"$cache/work/$name.log"
    cmake --install "$cache/work/$name" >>"$cache/work/$name.log"
  }

  # zlib: only its static library (the DLL's resource script is not in
  # Debian's source).
  z="$(srcdir zlib)"
  cmake -S "$z" -B "$cache/work/zlib" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DSEDGEWAY_WINDOWS_PREFIX="$prefix" \
    >"$cache/work/zlib.log"
  cmake --build "$cache/work/zlib" -j "$jobs" --target zlibstatic >>"$cache/work/zlib.log"
  cp "$cache/work/zlib/libzlibstatic.a" "$prefix/lib/libz.a"
  cp "$z/zlib.h" "$cache/work/zlib/zconf.h" "$prefix/include/"

  cm curl "$(srcdir curl)" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=ON \
    -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF \
    -DCURL_DISABLE_LDAP=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
  cm simdjson "$(srcdir simdjson)" -DSIMDJSON_DEVELOPER_MODE=OFF
  r="$(srcdir re2)"
  perl "$r/re2/make_perl_groups.pl" >"$r/re2/perl_groups.cc"
  (cd "$r/re2" && python3 make_unicode_casefold.py >unicode_casefold.cc &&
                  python3 make_unicode_groups.py >unicode_groups.cc)
  cm re2 "$r" -DRE2_BUILD_TESTING=OFF
  cm libyaml "$(srcdir libyaml)" -DBUILD_TESTING=OFF -DINSTALL_CMAKE_DIR=lib/cmake/yaml
  cm googletest "$(srcdir googletest)" -DINSTALL_GTEST=ON
  cm utf8proc "$(srcdir utf8proc)" -DUTF8PROC_INSTALL=ON -DUTF8PROC_ENABLE_TESTING=OFF

  # pkg-config files for the libraries whose CMake builds install none (or,
  # for utf8proc, one without the define that its static library needs).
  printf 'prefix=%s\nincludedir=${prefix}/include\nlibdir=${prefix}/lib\n\nName: re2\nDescription: RE2\nVersion: %s\nCflags: -I${includedir}\nLibs: -L${libdir} -lre2\n' \
    "$prefix" "${pins[3]#*=}" >"$prefix/lib/pkgconfig/re2.pc"
  printf 'prefix=%s\nincludedir=${prefix}/include\nlibdir=${prefix}/lib\n\nName: LibYAML\nDescription: LibYAML\nVersion: %s\nCflags: -I${includedir} -DYAML_DECLARE_STATIC\nLibs: -L${libdir} -lyaml\n' \
    "$prefix" "${pins[4]#*=}" >"$prefix/lib/pkgconfig/yaml-0.1.pc"
  printf 'prefix=%s\nincludedir=${prefix}/include\nlibdir=${prefix}/lib\n\nName: libutf8proc\nDescription: utf8proc\nVersion: %s\nCflags: -I${includedir} -DUTF8PROC_STATIC\nLibs: -L${libdir} -lutf8proc\n' \
    "$prefix" "${pins[6]#*=}" >"$prefix/lib/pkgconfig/libutf8proc.pc"
  rm -rf "$cache/work"
  printf '%s' "$stamp_text" >"$cache/stamp"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DSEDGEWAY_WINDOWS_PREFIX="$prefix" >/dev/null
cmake --build "$build" -j "$jobs"
echo "$build/sedgeway.exe"

if [ $make_zip -eq 1 ]; then
  cmake --build "$build" --target windows-zip
fi
