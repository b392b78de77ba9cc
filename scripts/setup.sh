#!/usr/bin/env bash
# Installs everything the build, the demo and the tests need on a fresh Debian 12 machine.
# Idempotent: installs only what is missing, so a second run takes a second or two.
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian packages: compiler and build tools, JUCE and the libraries its modules use, test hosts
# (lilv for the LV2 host, Xvfb for editor tests), fontTools for the embedded font subset.
packages=(
  build-essential cmake ninja-build pkg-config ccache git
  juce-modules-source libflac-dev
  libgtest-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  liblilv-dev lilv-utils serdi
  xvfb xauth x11-utils xdotool
  python3-fonttools python3-numpy python3-matplotlib
  sox
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# nodejs/npm may come from elsewhere on a machine (a node binary already on the PATH is enough)
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=(); for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=(); [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages (the panel font) from the lock file; the font package's telemetry script is skipped.
if [[ ! -d node_modules/@ibm/plex-sans || package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
fi
