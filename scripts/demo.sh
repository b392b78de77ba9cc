#!/usr/bin/env bash
# The main job: set up, build, install the plug-ins for this user, and render the demo bass line
# through every factory program into out/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build

artefacts=build/OrvaDI_artefacts/Release
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Orva DI.vst3" "$HOME/.lv2/Orva DI.lv2"
cp -r "$artefacts/VST3/Orva DI.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Orva DI.lv2" "$HOME/.lv2/"
echo "installed: ~/.vst3/Orva DI.vst3, ~/.lv2/Orva DI.lv2, standalone at $artefacts/Standalone/Orva DI"
if [[ -x scripts/install-manual.sh ]]; then bash scripts/install-manual.sh; fi

mkdir -p out/demo
build/tools/orva-bassline out/demo/bassline.wav
while IFS=$'\t' read -r index name; do
  file=$(printf '%02d-%s' "$index" "$name" | tr '[:upper:]' '[:lower:]' | sed -e 's/[^a-z0-9]\+/-/g' -e 's/-$//')
  build/tools/orva-render out/demo/bassline.wav "out/demo/$file.wav" --preset "$index" --offline --trim-latency --quiet
done < <(build/tools/orva-render --list-presets)
echo "demo: out/demo/"
