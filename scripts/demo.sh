#!/usr/bin/env bash
# The main job: set up, build the plug-ins and the demo's tools, install the plug-ins for this user, and
# render every factory program on its demo source into out/demo/, the dry sources beside the renders.
# (The tests and benchmarks are built by scripts/test.sh.)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
start=$SECONDS

bash scripts/setup.sh
step build bash scripts/build.sh build --target OrvaDI_Plugins --target orva-render --target orva-bassline

artefacts=build/OrvaDI_artefacts/Release
lv2_uris=(https://wendrel-dsp.example/plugins/orva-di https://wendrel-dsp.example/plugins/orva-di-mono) # stereo, mono
# the eight controls a host shows, by their port symbols (the parameter IDs; bypass is the enabled port)
lv2_controls=(drive source load output pickup cable mod quality)

# Why a copied LV2 bundle would not load, as lilv sees it with only that bundle on its path: each URI
# listed, with its controls as input control ports and its binary present. Prints nothing when sound.
lv2_problem() { # FOLDER_HOLDING_THE_BUNDLE BUNDLE_NAME
  local folder=$1 name=$2 uri info symbol binary
  [[ -f $folder/$name/manifest.ttl ]] || { echo "the LV2 bundle $name has no manifest.ttl"; return; }
  for uri in "${lv2_uris[@]}"; do
    LV2_PATH=$folder lv2ls 2>/dev/null | grep -xF "$uri" >/dev/null || { echo "lv2ls does not list $uri in the LV2 bundle $name"; return; }
    info=$(LV2_PATH=$folder lv2info "$uri" 2>/dev/null | awk '
      /^\tPort [0-9]+:/ { if (control && input) print "control", symbol; control = input = 0; symbol = "" }
      /#ControlPort$/ { control = 1 } /#InputPort$/ { input = 1 } /^\t\tSymbol:/ { symbol = $2 }
      /^\tBinary:/ { print "binary", $2 }
      END { if (control && input) print "control", symbol }')
    for symbol in "${lv2_controls[@]}"; do
      grep -qxF "control $symbol" <<<"$info" || { echo "the LV2 $uri has no control port $symbol"; return; }
    done
    binary=$(sed -n 's/^binary //p' <<<"$info") # a URI: the path after the scheme, spaces escaped
    binary=${binary#*://} binary=${binary//%20/ }
    [[ -n $binary && -f $binary ]] || { echo "the LV2 bundle $name has no binary for $uri"; return; }
  done
}

# Why a copied VST3 bundle would not load: its binary for this machine, exporting the plug-in factory.
vst3_problem() { # FOLDER_HOLDING_THE_BUNDLE BUNDLE_NAME
  local binary="$1/$2/Contents/$(uname -m)-linux/${2%.vst3}.so"
  [[ -f $binary ]] || { echo "the VST3 bundle $2 has no binary Contents/$(uname -m)-linux/${2%.vst3}.so"; return; }
  nm -D --defined-only "$binary" | grep -w GetPluginFactory >/dev/null || echo "the VST3 binary of $2 exports no GetPluginFactory"
}

# A bundle is copied beside its place under a temporary name, checked there, and only then renamed into
# place, so that a host scanning the folder meanwhile finds the old bundle or the new one, never half of
# one. A bundle that fails its check is removed again and an earlier install stays as it was.
stage=""
trap '[[ -z $stage ]] || rm -rf "$stage"' EXIT
install_bundle() { # BUNDLE FOLDER CHECK
  local bundle=$1 folder=$2 check=$3 name problem
  name=$(basename "$bundle")
  mkdir -p "$folder"
  stage=$(mktemp -d "$HOME/.orva-di-install.XXXXXX") # beside the plug-in folders: a rename, not a copy
  cp -r "$bundle" "$stage/"
  problem=$("$check" "$stage" "$name")
  if [[ -n $problem ]]; then
    echo "demo: not installed: $problem" >&2
    return 1
  fi
  [[ ! -e $folder/$name ]] || mv -T "$folder/$name" "$stage/previous"
  mv -T "$stage/$name" "$folder/$name"
  rm -rf "$stage"
  stage=""
}

install_plugins() {
  install_bundle "$artefacts/VST3/Orva DI.vst3" "$HOME/.vst3" vst3_problem
  install_bundle "$artefacts/LV2/Orva DI.lv2" "$HOME/.lv2" lv2_problem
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
