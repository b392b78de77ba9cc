#!/usr/bin/env bash
# Configures and builds the project: everything, or only the targets named.
# usage: scripts/build.sh [BUILD_DIR] [extra cmake -D options] [--target TARGET]...
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
options=(); targets=()
while (($#)); do
  if [[ $1 == --target ]]; then targets+=(--target "${2:?--target needs a name}"); shift; else options+=("$1"); fi
  shift
done
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_BASEDIR=$PWD
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${options[@]+"${options[@]}"}" >/dev/null
cmake --build "$dir" -j"$(nproc)" "${targets[@]+"${targets[@]}"}"
