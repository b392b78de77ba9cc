#!/usr/bin/env bash
# Sets up, builds and runs every test. With --sanitize the suite is built and run under
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
bash scripts/setup.sh

preset=release # the presets of CMakePresets.json: build/, or build-asan/ with --sanitize
if [[ "${1:-}" == "--sanitize" ]]; then
  preset=asan
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi
step build bash scripts/build.sh --preset "$preset"

# the editor tests open windows: give them a virtual display
step tests xvfb-run -a -s "-screen 0 1920x1080x24" ctest --preset "$preset" -j"$(nproc)"
