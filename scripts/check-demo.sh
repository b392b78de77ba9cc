#!/usr/bin/env bash
# Checks from outside what the README's first command gave a user: run after
#   HOME=DIR bash scripts/demo.sh
# it looks at that home and at out/demo/ as a host and a listener would:
#   - lilv lists both LV2 plug-ins in DIR/.lv2 (stereo and mono), each with its eight controls and the
#     nine factory presets;
#   - the VST3 in DIR/.vst3 loads in the project's VST3 host test and passes it;
#   - out/demo/ holds one render for every factory program, each newer than MARKER and not silent.
# Uses the Release build in build/ (the host test is built by scripts/test.sh).
#
# usage: bash scripts/check-demo.sh DIR MARKER
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
source scripts/vst3-check.sh
home=${1:?usage: scripts/check-demo.sh DIR MARKER} marker=${2:?usage: scripts/check-demo.sh DIR MARKER}
uris=(https://wendrel-dsp.example/plugins/orva-di https://wendrel-dsp.example/plugins/orva-di-mono) # stereo, mono
controls=(drive source load output pickup cable mod quality)
fail() { echo "check-demo: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

lv2_in_the_home() {
  local uri info symbol presets
  for uri in "${uris[@]}"; do
    LV2_PATH="$home/.lv2" lv2ls | grep -xF "$uri" >/dev/null || fail "lv2ls does not list $uri in $home/.lv2"
    info=$(LV2_PATH="$home/.lv2" lv2info "$uri") || fail "lv2info cannot read $uri in $home/.lv2"
    for symbol in "${controls[@]}"; do
      grep -qP "^\t\tSymbol: +$symbol$" <<<"$info" || fail "$uri in $home/.lv2 has no control $symbol"
    done
    # lv2info lists the presets' labels, one a line, between "Presets:" and the first port
    presets=$(awk '/^\tPresets:/ { on = 1; next } /^\tPort / { on = 0 } on && NF' <<<"$info" | wc -l)
    ((presets == 9)) || fail "$uri in $home/.lv2 lists $presets presets, not 9"
  done
}
step "LV2 in the home" lv2_in_the_home

vst3_in_the_home() {
  vst3_host_test "$home/.vst3/Orva DI.vst3" "$tmp/vst3.log" || fail "the VST3 installed in $home/.vst3 does not pass"
}
step "VST3 in the home" vst3_in_the_home

renders() {
  local count index file rms
  count=$(build/tools/orva-render --list-presets | wc -l)
  ((count == 9)) || fail "orva-render lists $count factory programs, not 9"
  for ((index = 0; index < count; ++index)); do
    file=$(compgen -G "out/demo/$(printf %02d "$index")-*.wav") || fail "out/demo/ has no render of program $index"
    [[ $file -nt $marker ]] || fail "$file is older than this demo run"
    rms=$(sox "$file" -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
    awk -v r="$rms" 'BEGIN { exit !(r > 0.001) }' || fail "$file is silent (RMS ${rms:-unreadable})"
  done
}
step "a render of every program" renders
