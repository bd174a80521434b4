#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite through ctest.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
# Every include between our libraries points down the layers, before anything is compiled.
/usr/bin/python3 scripts/check-include-layers.py
./scripts/build.sh build Release

# The sanitizer trees below are built while the main suite runs, at the lowest priority: many of
# its tests wait on X servers and the sound server, and the compilers take the cores they leave.
# Their output goes to a log that is shown if a build fails.
tsan_targets="orbantis_app_processor_tests editor_mascot_threading_tests ui_spectrogram_thread_tests
  ui_source_switch_tests orbantis_audio_doctor_workbench_render_tests
  orbantis_audio_doctor_workbench_preview_tests orbantis_audio_lab_threading_tests"
asan_targets="orbantis_audio_doctor_figures_tests orbantis_audio_doctor_fuzz_tests"
sanitizer_log="$PWD/build/sanitizer-trees.log"
build_sanitizer_trees() {
  ORBANTIS_BUILD_TARGET="$tsan_targets" CMAKE_BUILD_PARALLEL_LEVEL="$(nproc)" \
    nice -n 19 ./scripts/build.sh build-tsan Release -DORBANTIS_SANITIZE=thread
  ORBANTIS_BUILD_TARGET="$asan_targets" CMAKE_BUILD_PARALLEL_LEVEL="$(nproc)" \
    nice -n 19 ./scripts/build.sh build-asan Release -DORBANTIS_SANITIZE=address
}
build_sanitizer_trees >"$sanitizer_log" 2>&1 &
sanitizer_builds=$!
# A failed main suite ends the script: the background builds end with it.
end_process_tree() {
  local child
  for child in $(pgrep -P "$1" || true); do end_process_tree "$child"; done
  kill "$1" 2>/dev/null || true
}
trap 'end_process_tree "$sanitizer_builds"' EXIT

# Longest tests first, so that every core stays busy to the end: ctest orders its parallel runs
# by each test's time in earlier runs, and a fresh tree starts from the times recorded here.
tests/support/seed-test-costs.sh build

# Tests that draw or open windows need an X display: run ctest under a virtual one (one that
# keeps the connections being set up when its last client leaves; see the script). Those that
# play through the sound server come after the others (below).
tests/support/test-display.sh \
  ctest --test-dir build --output-on-failure -j "$(nproc)" -LE pulseaudio "$@"

if ! wait "$sanitizer_builds"; then
  cat "$sanitizer_log"
  echo "test.sh: building the sanitizer trees failed" >&2
  exit 1
fi
trap - EXIT

# The tests that play through the sound server, on a machine left to them. They run one at a
# time anyway (they share its server); beside the compilers and the other tests a preview's
# audio thread and the capture's thread lost their CPU for long enough to drop their timing
# (a stream handed over late, a place of ours lost and searched for anew), which is what the
# tests that make their own load (busy loops) look at, not what the others are for.
tests/support/test-display.sh \
  ctest --test-dir build --output-on-failure -j "$(nproc)" -L pulseaudio "$@"

# The processor's tests, the mascot's analysis thread, the spectrogram's data thread, the source
# switches through the routing control, the workbench's render worker and preview audio thread,
# and the Audio Lab's workers and preview once more under ThreadSanitizer: their threads may share
# only ordered or guarded state. PulseAudio's client library (the routing control's sources and
# the workbench's preview device) is not built with the sanitizer (see
# tests/support/tsan-suppressions.txt).
# Those that play through the sound server run one at a time: under the sanitizer, sharing the
# cores with the others starves the preview's audio thread into underruns.
sanitized_labels="processor|mascot_threads|spectrogram_threads|workbench_threads"
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/support/tsan-suppressions.txt" \
  tests/support/test-display.sh \
  ctest --test-dir build-tsan -L "$sanitized_labels" -LE pulseaudio --output-on-failure -j "$(nproc)"
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/support/tsan-suppressions.txt" \
  tests/support/test-display.sh \
  ctest --test-dir build-tsan -L "$sanitized_labels" -L pulseaudio --output-on-failure -j 1
# The Audio Lab's runs load ONNX Runtime, which is not built with ThreadSanitizer: what its own
# thread pool does is left out (see tests/support/tsan-suppressions.txt).
TSAN_OPTIONS="halt_on_error=1 report_mutex_bugs=0 suppressions=$PWD/tests/support/tsan-suppressions.txt" \
  tests/support/test-display.sh \
  ctest --test-dir build-tsan -L audio_lab_threads --output-on-failure -j "$(nproc)"

# The figure tests once more under AddressSanitizer: every figure kind, at large and tiny sizes;
# and the mutation loop over the job parser and the WAV reader, for leaks and overruns.
LSAN_OPTIONS="suppressions=$PWD/tests/support/leak-suppressions.txt" \
  ctest --test-dir build-asan -L "figures|fuzz" --output-on-failure -j "$(nproc)"
