#!/usr/bin/env bash
# The main job: set up, build the plug-ins and the demo's tools, install the plug-ins for this user, and
# render every factory program on its demo source into out/demo/, the dry sources beside the renders.
# (The tests and benchmarks are built by scripts/test.sh.)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
start=$SECONDS

bash scripts/setup.sh
step build bash scripts/build.sh build --target OrvaDI_All --target orva-render --target orva-bassline

artefacts=build/OrvaDI_artefacts/Release
install_plugins() {
  mkdir -p "$HOME/.vst3" "$HOME/.lv2"
  rm -rf "$HOME/.vst3/Orva DI.vst3" "$HOME/.lv2/Orva DI.lv2"
  cp -r "$artefacts/VST3/Orva DI.vst3" "$HOME/.vst3/"
  cp -r "$artefacts/LV2/Orva DI.lv2" "$HOME/.lv2/"
  echo "installed: ~/.vst3/Orva DI.vst3, ~/.lv2/Orva DI.lv2, standalone at $artefacts/Standalone/Orva DI"
  if [[ -x scripts/install-manual.sh ]]; then bash scripts/install-manual.sh; fi
}
step install install_plugins

# Each program on the source it is made for (the bass line for PASSIVE, a synth, 808, kick or drum-bus
# part for LINE, as orva-bassline --programs lists them), the dry sources beside the renders.
render_demo() {
  local programs source index name file
  mkdir -p out/demo
  programs=$(build/tools/orva-bassline --programs)
  for source in $(cut -f3 <<<"$programs" | awk '!seen[$0]++'); do
    build/tools/orva-bassline --source "$source" "out/demo/dry-$source.wav"
  done
  while IFS=$'\t' read -r index name source; do
    file=$(printf '%02d-%s' "$index" "$name" | tr '[:upper:]' '[:lower:]' | sed -e 's/[^a-z0-9]\+/-/g' -e 's/-$//')
    build/tools/orva-render "out/demo/dry-$source.wav" "out/demo/$file.wav" --preset "$index" --offline --trim-latency --quiet
  done <<<"$programs"
}
step render render_demo
echo "demo: out/demo/ (all done in $(step_duration $((SECONDS - start))))"
