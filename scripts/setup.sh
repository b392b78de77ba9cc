#!/usr/bin/env bash
# Installs everything the build, the demo and the tests need on a fresh Debian 12 machine.
# Idempotent: installs only what is missing, so a second run takes a second or two.
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian packages: compiler and build tools, JUCE and the libraries its modules use, test hosts
# (lilv for the LV2 host, Xvfb for editor tests), fontTools for the embedded font subset.
packages=(
  build-essential cmake ninja-build pkg-config ccache git
  juce-modules-source libflac-dev libjack-jackd2-dev
  libgtest-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  liblilv-dev lilv-utils serdi
  xvfb xauth x11-utils xdotool
  python3-fonttools python3-numpy python3-matplotlib
  sox
  nodejs npm
)

source scripts/packages.sh
install_missing_packages setup "${packages[@]}"

# npm packages (the panel font) from the lock file; the font package's telemetry script is skipped.
if [[ ! -d node_modules/@ibm/plex-sans || package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
fi
