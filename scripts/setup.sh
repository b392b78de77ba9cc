#!/usr/bin/env bash
# Installs everything the build, the demo and the tests need on a fresh Debian 12 machine: the Debian
# packages of scripts/setup-packages.txt and the npm packages of the lock file.
# Idempotent: installs only what is missing, so a second run takes a second or two.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
source scripts/steps.sh

read -ra packages <<< "$(sed 's/#.*//' scripts/setup-packages.txt | tr '\n' ' ')"
step packages install_missing_packages setup "${packages[@]}"

# npm packages (the panel font) from the lock file; the font package's telemetry script is skipped.
npm_packages() {
  if [[ ! -d node_modules/@ibm/plex-sans || package-lock.json -nt node_modules/.package-lock.json ]]; then
    npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
  fi
}
step npm npm_packages
