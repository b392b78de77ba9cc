#!/usr/bin/env bash
# The circuits on 64-bit ARM: cross-compiles them and their tests (no JUCE) with Debian's
# aarch64-linux-gnu toolchain into build-aarch64/, GTest from Debian's googletest sources, and runs
# the tests under qemu-user (qemu-aarch64 with the target's libraries). The same tests and bounds as
# on x86-64.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh

dir=build-aarch64 # the aarch64 preset of CMakePresets.json
step build bash scripts/build.sh --preset aarch64 "$dir" --target circuits_tests
readelf -h "$dir/tests/circuits_tests" | grep -q "AArch64" || { echo "test-aarch64: not an aarch64 program" >&2; exit 1; }
# Emulated, the arithmetic runs about a hundred times slower than natively: the five long sweeps of
# the linear model and of the tube calibration, which use no lanes, are left to the native suite.
long_sweeps=DICircuit.WithoutHysteresis*:DICircuit.AtLowLevel*:Channel.AtDriveZero*:ChannelTube.DriveZero*
long_sweeps+=:TubeCalibration.NormalisedPaths*
step tests qemu-aarch64 -L /usr/aarch64-linux-gnu "$dir/tests/circuits_tests" --gtest_filter="-$long_sweeps"
