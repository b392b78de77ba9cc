#!/usr/bin/env bash
# Configures a build folder from a preset of CMakePresets.json and builds everything, or only the
# targets named. It configures on every run, so a changed preset or CMakeLists.txt always takes
# effect (a few seconds when nothing changed). The compiler cache is set up in CMakeLists.txt.
#
# usage: scripts/build.sh [--preset NAME] [FOLDER] [--target TARGET]... [-DNAME=VALUE]...
#   --preset NAME    release (the default), asan, tsan, fuzz, aarch64 or windows (which first runs
#                    scripts/setup-windows.sh for the libraries it links)
#   FOLDER           the build folder (default: the preset's: build/, build-asan/, ...)
#   --target TARGET  build only this target (repeatable)
#   -DNAME=VALUE     a cache setting on top of the preset's
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/build.sh [--preset NAME] [FOLDER] [--target TARGET]... [-DNAME=VALUE]..."
fail() { echo "build: $* ($usage)" >&2; exit 2; }

preset=release dir="" options=() targets=()
while (($#)); do
  case $1 in
    --preset|--target)
      [[ $# -gt 1 && $2 != -* && -n $2 ]] || fail "$1 needs a name"
      if [[ $1 == --preset ]]; then preset=$2; else targets+=(--target "$2"); fi
      shift ;;
    -D?*) options+=("$1") ;;
    -*) fail "unknown option $1" ;;
    *) [[ -z $dir ]] || fail "one build folder only, not $dir and $1"; dir=$1 ;;
  esac
  shift
done

# the preset's own folder, as CMakePresets.json names it
if [[ -z $dir ]]; then
  dir=$(/usr/bin/python3 - "$preset" <<'PY'
import json, sys
presets = {p["name"]: p for p in json.load(open("CMakePresets.json"))["configurePresets"] if not p.get("hidden")}
if sys.argv[1] not in presets:
    print("build: no preset %s in CMakePresets.json (there are %s)" % (sys.argv[1], ", ".join(presets)), file=sys.stderr)
    sys.exit(2)
print(presets[sys.argv[1]]["binaryDir"].replace("${sourceDir}/", ""))
PY
)
fi

# a folder configured from another source folder (another checkout, or the fuzzer's former project of
# its own in tests/fuzz) is configured afresh; its objects are kept
fresh=()
if [[ -f $dir/CMakeCache.txt ]] && ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$(pwd -P)" "$dir/CMakeCache.txt"; then
  fresh=(--fresh)
fi
# the Windows build links libraries that scripts/setup-windows.sh builds once into the user's cache
[[ $preset != windows ]] || bash scripts/setup-windows.sh >/dev/null
cmake --preset "$preset" -B "$dir" "${fresh[@]+"${fresh[@]}"}" "${options[@]+"${options[@]}"}" >/dev/null
cmake --build "$dir" -j"$(nproc)" "${targets[@]+"${targets[@]}"}"
