#!/usr/bin/env bash
# Regenerates the panel artwork in assets/images and the contact sheet docs/panel.png from source.
# The normal build uses the committed images; only this script needs the renderer.
# usage: tools/artwork/render.sh [build.py options, e.g. --draft or --only knobs]
set -euo pipefail
cd "$(dirname "$0")/../.."

# Debian packages of the generator: the ray tracer and the Python imaging stack.
packages=(povray python3-numpy python3-scipy python3-pil python3-fonttools nodejs npm)
source scripts/packages.sh
install_missing_packages render.sh "${packages[@]}"

# Fonts: the label and marker faces from npm (tools/artwork), the top bar's face from the project's own.
if [[ ! -d tools/artwork/node_modules/@fontsource/permanent-marker || ! -d tools/artwork/node_modules/@fontsource/barlow-condensed ]]; then
  (cd tools/artwork && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
fi
if [[ ! -d node_modules/@ibm/plex-sans ]]; then
  npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
fi

/usr/bin/python3 tools/artwork/build.py "$@"
/usr/bin/python3 tools/artwork/contact_sheet.py
