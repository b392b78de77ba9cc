#!/usr/bin/env bash
# The libraries the Windows build links that Debian has no MinGW-w64 package for: libpng,
# libjpeg-turbo and libFLAC, built static with cmake/x86_64-w64-mingw32.cmake from Debian's own
# source packages (apt-get source, through an index of Debian's source lists kept in the cache, so
# the machine's apt configuration is left as it is). zlib is Debian's libz-mingw-w64-dev.
#
# They are kept between runs in the per-user cache ($ORVA_DI_CACHE, else $XDG_CACHE_HOME/orva-di,
# else ~/.cache/orva-di) under windows-libs-KEY, KEY being a hash of this script, the toolchain file
# and the compiler's version; windows-libs points at the current one, which is what the toolchain
# file reads, and the others are removed. When it is there, this takes a moment; when not (a fresh machine, a changed script or
# compiler), about a minute. Needs the packages of scripts/setup-packages.txt (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh

cache=${ORVA_DI_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orva-di}
toolchain=$PWD/cmake/x86_64-w64-mingw32.cmake
key=$( (cat scripts/setup-windows.sh "$toolchain"; x86_64-w64-mingw32-gcc-posix --version) | sha256sum | cut -c1-12)
libs=$cache/windows-libs-$key
mkdir -p "$cache"

build_libs() {
  [[ -f $libs/VERSIONS ]] && return 0
  # installed straight into the final folder (the .pc files name it); VERSIONS, written last, marks it done
  local work=$libs.work prefix=$libs
  rm -rf "$work" "$prefix" && mkdir -p "$work/apt/lists/partial" "$work/apt/sources" "$work/src" "$prefix"

  # Debian's source lists, from the machine's own Debian entries
  local list
  for list in /etc/apt/sources.list.d/*.sources; do
    grep -q "debian" "$list" && sed 's/^Types: deb$/Types: deb-src/' "$list" > "$work/apt/sources/$(basename "$list")"
  done
  [[ -f /etc/apt/sources.list ]] && grep '^deb .*debian' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
    > "$work/apt/sources.list"
  local apt=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=$work/apt/sources"
             -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt" -o APT::Sandbox::User=root
             -o Debug::NoLocking=1 -qq)
  touch "$work/apt/sources.list"
  apt-get "${apt[@]}" update
  (cd "$work/src" && apt-get "${apt[@]}" source libpng1.6 libjpeg-turbo flac >/dev/null 2>&1) \
    || { echo "setup-windows: apt-get source libpng1.6 libjpeg-turbo flac failed" >&2; exit 1; }

  local common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain"
                -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_C_FLAGS=-O2)
  local zlib=(-DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include)
  one() { # NAME SOURCE-FOLDER CMAKE-OPTIONS...
    local name=$1 src=$2; shift 2
    cmake -S "$src" -B "$work/build-$name" "${common[@]}" "$@" >"$work/$name.log" 2>&1 \
      && cmake --build "$work/build-$name" -j"$(nproc)" >>"$work/$name.log" 2>&1 \
      && cmake --install "$work/build-$name" >>"$work/$name.log" 2>&1 \
      || { tail -20 "$work/$name.log" >&2; echo "setup-windows: building $name failed ($work/$name.log)" >&2; exit 1; }
  }
  local png jpeg flac
  png=$(echo "$work"/src/libpng1.6-*/) jpeg=$(echo "$work"/src/libjpeg-turbo-*/) flac=$(echo "$work"/src/flac-*/)
  one libpng "$png" "${zlib[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
  # no SIMD: that needs nasm, and the panel's few pictures are decoded once
  one libjpeg-turbo "$jpeg" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
  one flac "$flac" -DBUILD_SHARED_LIBS=OFF -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DWITH_OGG=OFF -DINSTALL_MANPAGES=OFF -DWITH_STACK_PROTECTOR=OFF \
    -DWITH_FORTIFY_SOURCE=OFF -DINSTALL_CMAKE_CONFIG_MODULE=OFF

  # JUCE reads libjpeg's internal header (it defines JPEG_INTERNALS) and includes jpeglib.h inside a
  # namespace after <windows.h>, whose rpcndr.h already defined the guard around jconfig.h's
  # "typedef unsigned char boolean;": the typedef must then still be made inside that namespace.
  cp "$jpeg/jpegint.h" "$prefix/include/"
  sed -i '/^#ifndef __RPCNDR_H__/,/^#endif/{/^#ifndef __RPCNDR_H__/d;/^#endif/d}' "$prefix/include/jconfig.h"
  grep -q '^typedef unsigned char boolean;' "$prefix/include/jconfig.h" \
    || { echo "setup-windows: jconfig.h has no boolean typedef to unguard" >&2; exit 1; }
  grep -q '__RPCNDR_H__' "$prefix/include/jconfig.h" \
    && { echo "setup-windows: jconfig.h still guards its boolean typedef" >&2; exit 1; }

  # their licences, shipped beside the programs that contain them
  mkdir -p "$prefix/licenses"
  cp "$png/LICENSE" "$prefix/licenses/libpng.txt"
  cat "$jpeg/LICENSE.md" "$jpeg/README.ijg" > "$prefix/licenses/libjpeg-turbo.txt"
  cp "$flac/COPYING.Xiph" "$prefix/licenses/libFLAC.txt"
  cp /usr/share/doc/libz-mingw-w64-dev/copyright "$prefix/licenses/zlib.txt"
  # libpng's .pc file requires zlib's
  printf '%s\n' "Name: zlib" "Description: zlib (libz-mingw-w64-dev)" "Version: 1.2.13" \
    "Libs: /usr/x86_64-w64-mingw32/lib/libz.a" "Cflags:" \
    > "$prefix/lib/pkgconfig/zlib.pc"

  # the .pc files name the folder through the stable link, so the compile commands (and with them
  # the compiler cache's entries) stay the same when the libraries are built again
  sed -i "s|$prefix|$cache/windows-libs|g" "$prefix"/lib/pkgconfig/*.pc
  rm -rf "$work/build-"*
  (cd "$work/src" && ls ./*.dsc | sed 's|^\./||; s|\.dsc$||') > "$prefix/VERSIONS.part"
  rm -rf "$work" && mv "$prefix/VERSIONS.part" "$prefix/VERSIONS"
}

# one run at a time builds into the cache
exec 9>"$cache/windows-libs.lock"
flock 9
step "Windows libraries" build_libs
ln -sfn "$(basename "$libs")" "$cache/windows-libs"
# builds for an earlier script, toolchain or compiler go
for old in "$cache"/windows-libs-*; do
  [[ $old == "$libs" || ! -d $old ]] || rm -rf "$old"
done
