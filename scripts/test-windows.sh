#!/usr/bin/env bash
# Orva DI for Windows, tested on Linux: sets up, cross-builds the windows preset (MinGW-w64, into
# build-windows/) and runs under Wine, headless:
#   - the circuits' and the processor's tests, and the allocation counter around processBlock,
#     cross-built;
#   - the VST3 host tests, cross-built, against the Windows VST3;
#   - orva-render.exe on the demo's bass line in STOCK, MOD ECO and MOD ULTRA against the Linux
#     orva-render on the same file, within 1e-5 of full scale (and MOD ECO again on the baseline
#     lanes, which the processor would not choose on this machine); then the same render with Windows
#     paths of non-ASCII names and backslashes, and a render onto its own input spelled another way,
#     which must be refused;
#   - the standalone under Xvfb: it shows its window, at the width the preferences file in
#     %APPDATA%\Wendrel DSP\ asks for.
# Wine runs in a prefix of its own, build-windows/wine (made on the first run).
#
# usage: bash scripts/test-windows.sh [--screenshots]
#   --screenshots   also take docs/screenshots/windows-standalone-{608,912}.png (needs imagemagick,
#                   installed here when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
source scripts/steps.sh
start=$SECONDS

screenshots=""
case ${1:-} in
  --screenshots) screenshots=1; need=(imagemagick); install_missing_packages test-windows "${need[@]}" ;;
  "") ;;
  *) echo "test-windows: unknown argument $1 (usage: scripts/test-windows.sh [--screenshots])" >&2; exit 2 ;;
esac
fail() { echo "test-windows: $*" >&2; exit 1; }

bash scripts/setup.sh
dir=build-windows # the windows preset of CMakePresets.json
step build bash scripts/build.sh --preset windows "$dir" --target OrvaDI_Plugins \
  --target orva-render --target circuits_tests --target processor_tests --target realtime_tests \
  --target vst3_host_tests
# the Linux renderer and the demo's source, to compare with
step "Linux renderer" bash scripts/build.sh build --target orva-render --target orva-bassline

vst3="$dir/OrvaDI_artefacts/Release/VST3/Orva DI.vst3"
standalone="$dir/OrvaDI_artefacts/Release/Standalone/Orva DI.exe"
render_exe="$dir/tools/orva-render.exe"

# The programs import system DLLs only: no MinGW runtime beside them.
imports() {
  local f dlls
  for f in "$vst3/Contents/x86_64-win/Orva DI.vst3" "$standalone" "$render_exe"; do
    dlls=$(x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort)
    [[ -n $dlls ]] || fail "$f imports nothing: not a Windows program?"
    grep -vxE "(advapi32|comdlg32|dxgi|gdi32|imm32|kernel32|msvcrt|ole32|oleaut32|shell32|shlwapi|user32|version|wininet|winmm|ws2_32|wsock32)\.dll" <<<"$dlls" \
      && fail "$f imports the DLLs above, which Windows does not have"
    echo "$(basename "$f"): $(wc -l <<<"$dlls") system DLLs"
  done
}
step imports imports

export WINEPREFIX=$PWD/$dir/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
[[ -f $WINEPREFIX/system.reg ]] || step "Wine prefix" wineboot --init
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
winpath() { wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }
# the Windows user's roaming folder, emptied of our maker's preferences first
appdata=$(wine winepath -u "$(wine cmd /c echo %APPDATA% | tr -d '\r')" 2>/dev/null | tr -d '\r')
[[ -d $appdata ]] || fail "no %APPDATA% folder in the Wine prefix ($appdata)"
rm -rf "$appdata/Wendrel DSP"

step "circuits tests" wine "$dir/tests/circuits_tests.exe" --gtest_brief=1
step "processor tests" wine "$dir/tests/processor_tests.exe" --gtest_brief=1
step "allocation tests" wine "$dir/tests/realtime_tests.exe" --gtest_brief=1
step "VST3 host tests" wine "$dir/tests/hosts/vst3_host_tests_artefacts/Release/vst3_host_tests.exe" --gtest_brief=1

# The same file through both renderers, mode by mode. ORVA_LANES=baseline keeps both on the baseline
# lanes; any other value leaves the choice to the processor (the wide lanes where AVX2 is there).
renders() {
  build/tools/orva-bassline "$tmp/bass.wav" >/dev/null
  local mode lanes settings
  while read -r mode lanes settings; do
    # shellcheck disable=SC2086 # the settings are words
    ORVA_LANES=$lanes build/tools/orva-render "$tmp/bass.wav" "$tmp/linux-$mode.wav" $settings --quiet >/dev/null
    # shellcheck disable=SC2086
    ORVA_LANES=$lanes wine "$render_exe" "$(winpath "$tmp/bass.wav")" "$(winpath "$tmp/windows-$mode.wav")" $settings \
      --quiet >/dev/null
    /usr/bin/python3 scripts/compare_renders.py "$tmp/linux-$mode.wav" "$tmp/windows-$mode.wav" 1e-5
  done <<'MODES'
stock wide --mod 0
mod-eco wide --mod 1 --quality 0
mod-ultra wide --mod 1 --quality 1
mod-eco-baseline-lanes baseline --mod 1 --quality 0
MODES
}
step "renderer against Linux" renders

# Windows paths: backslashes, names in several scripts, a folder made by --out-dir.
windows_paths() {
  local folder="$tmp/Aufnahmen Ø – ベース" out
  mkdir -p "$folder"
  cp "$tmp/bass.wav" "$folder/Baß üben.wav"
  wine "$render_exe" "$(winpath "$folder")\\Baß üben.wav" "$(winpath "$folder")\\Baß üben – DI.wav" --mod 0 --quiet >/dev/null
  /usr/bin/python3 scripts/compare_renders.py "$tmp/linux-stock.wav" "$folder/Baß üben – DI.wav" 1e-5
  wine "$render_exe" "$(winpath "$folder")\\Baß üben.wav" --out-dir "$(winpath "$folder")\\Ausgabe é" --mod 0 --quiet >/dev/null
  /usr/bin/python3 scripts/compare_renders.py "$tmp/linux-stock.wav" "$folder/Ausgabe é/Baß üben.wav" 1e-5
  # onto its own input, written with forward slashes and in other case: refused, the input untouched
  local status=0 input
  input=$(winpath "$folder/Baß üben.wav" | tr '\\' '/' | sed 's/ben\.wav$/BEN.WAV/')
  out=$(wine "$render_exe" "$(winpath "$folder/Baß üben.wav")" "$input" --quiet 2>&1) || status=$?
  ((status == 2)) && grep -q "over an input: " <<<"$out" \
    || fail "a render onto its own input ($input) was not refused: status $status, $out"
  cmp -s "$tmp/bass.wav" "$folder/Baß üben.wav" || fail "the refused render changed its input"
  echo "non-ASCII paths rendered; a render onto its own input refused"
}
step "renderer with Windows paths" windows_paths

# The standalone window, at the width the preferences ask for (912 without them). It shows after
# about two seconds; the window frame Wine draws adds a few pixels.
standalone_window() { # WIDTH [SCREENSHOT]
  # Wine's desktop process lives as long as the prefix's server: one started without this display
  # (by the steps above, or on another Xvfb) would give the program a desktop with no monitors
  wineserver -w
  mkdir -p "$appdata/Wendrel DSP"
  printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' '' '<PROPERTIES>' \
    "  <VALUE name=\"windowWidth\" val=\"$1\"/>" '</PROPERTIES>' >"$appdata/Wendrel DSP/Orva DI.settings"
  xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
    wine "$1" >"$2/standalone.log" 2>&1 & pid=$!
    for _ in $(seq 20); do sleep 0.5; xwininfo -root -tree | grep -q "\"Orva DI\": (\"orva di.exe\"" && break; done
    sleep 2 # the panel drawn
    kill -0 $pid 2>/dev/null || { echo "Orva DI.exe ended early"; exit 1; }
    id=$(xwininfo -root -tree | grep "\"Orva DI\": (\"orva di.exe\"" | head -1 | sed "s/^ *\(0x[0-9a-f]*\) .*/\1/")
    [[ -n $id ]] || { echo "no Orva DI window"; kill $pid; exit 1; }
    width=$(xwininfo -id "$id" | sed -n "s/^ *Width: //p")
    [[ -z $4 ]] || import -window "$id" "$4"
    kill $pid; wait $pid 2>/dev/null || true
    (( width >= $3 && width <= $3 + 16 )) || { echo "the window is $width pixels wide, not $3"; exit 1; }
    echo "Orva DI.exe showed its window, $width pixels wide"' _ "$standalone" "$tmp" "$1" "${2:-}" \
    || { cat "$tmp/standalone.log"; fail "the standalone did not show its window at $1 pixels"; }
  rm -rf "$appdata/Wendrel DSP"
}
step "standalone window" standalone_window 608
if [[ -n $screenshots ]]; then
  for width in 608 912; do
    standalone_window $width "docs/screenshots/windows-standalone-$width.png"
  done
fi

echo "test-windows: all passed ($(step_duration $((SECONDS - start))))"
