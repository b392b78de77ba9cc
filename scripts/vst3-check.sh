# Sourced by the scripts that check a built, packaged or installed VST3 from outside.
#
#   vst3_host_test BUNDLE LOG
#
# runs the project's VST3 host test (parameters, programs, state, latency, bypass) against BUNDLE under
# a virtual display, its output into LOG; prints the log and one line and returns 1 when the test fails
# or loaded another bundle than BUNDLE. Needs the Release build's host test in build/.
vst3_host_test() {
  local bundle=$1 log=$2
  if ! xvfb-run -a build/tests/hosts/vst3_host_tests_artefacts/Release/vst3_host_tests --gtest_brief=1 \
    --bundle "$bundle" >"$log" 2>&1; then
    cat "$log"
    echo "the VST3 host test fails on $bundle" >&2
    return 1
  fi
  grep -q "vst3_host_tests: $bundle" "$log" || { echo "the VST3 host test loaded another bundle than $bundle" >&2; return 1; }
}
