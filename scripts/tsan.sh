#!/usr/bin/env bash
# Builds processor_tests under ThreadSanitizer in build-tsan/ and runs the tests that restore the
# state on a worker thread while the audio thread runs and the message thread saves.
#
#   scripts/tsan.sh                 the thread tests (StateThreads.*)
#   scripts/tsan.sh 'Filter.*'      any other gtest filter
set -euo pipefail
cd "$(dirname "$0")/.."

filter=${1:-StateThreads.*}
build=build-tsan # the tsan preset of CMakePresets.json
bash scripts/build.sh --preset tsan "$build" --target processor_tests

# any report fails the run
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
"$build/tests/processor_tests" --gtest_filter="$filter" --gtest_repeat=3
