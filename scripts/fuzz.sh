#!/usr/bin/env bash
# Fuzzes the plug-in's state restore with libFuzzer (Debian's clang, ASan and UBSan) in build-fuzz/.
#
#   scripts/fuzz.sh                 the short run for CI: about a minute of inputs
#   scripts/fuzz.sh --seconds 900   fuzz for that long
#   scripts/fuzz.sh --runs 1000000  fuzz that many inputs
#
# The corpus grows in build-fuzz/corpus and is kept between runs; an input that breaks a check is
# written to build-fuzz/crash-* and the script fails. Keep such an input in tests/fuzz/regressions/
# once fixed: processor_tests replays that folder.
set -euo pipefail
cd "$(dirname "$0")/.."

limit=(-max_total_time=60)
case "${1:-}" in
  --seconds) limit=(-max_total_time="${2:?--seconds needs a number}") ;;
  --runs) limit=(-runs="${2:?--runs needs a number}") ;;
  "") ;;
  *) echo "fuzz: unknown option $1 (use --seconds N or --runs N)" >&2; exit 2 ;;
esac

build=build-fuzz # the fuzz preset of CMakePresets.json
bash scripts/build.sh --preset fuzz "$build" --target orva-state-fuzzer

seeds=$build/seeds; corpus=$build/corpus
rm -rf "$seeds"; mkdir -p "$corpus"
ORVA_FUZZ_SEEDS="$seeds" "$build/orva-state-fuzzer"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$build/orva-state-fuzzer" "$corpus" "$seeds" tests/fuzz/regressions \
  -dict=tests/fuzz/state.dict -max_len=8192 -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix="$build/" -print_final_stats=1 "${limit[@]}"
echo "fuzz: no faults; corpus of $(ls "$corpus" | wc -l) inputs in $corpus"
