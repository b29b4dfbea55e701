#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs every test, in four builds:
#   1. ASan + UBSan (Debug): every unit test (the window tests on a virtual display) and the host
#      bridge's and the looper's tests,
#   2. TSan: the tests labelled "concurrency" (threads, hand-overs, and the tests that start the
#      system's own threads), those of the host bridge and the looper five times over, and the soak
#      of the built bundles,
#   3. each fuzz target for a short, bounded time (clang + libFuzzer),
#   4. the full build (plug-in, offline host, benchmarks) with every unit and integration test,
#      the soak of the built bundles among them (also run in build 1), and a check that every test
#      that starts one of the system's threads is labelled "concurrency",
#   5. arbitrary component states fed to the full build's bundles by the fuzz build's host fuzzer,
# after a check that the sources keep the house layout (scripts/format.sh --check).
# Each step prints its elapsed time, and a summary of all of them closes the run.
#
# VELMORA_KEEP_GOING=1: a failed step does not end the run; the run fails at its end, naming the
# failed steps. The sanitizer builds' folders are removed once their steps are done, so that a
# run needs the disk of its largest build only; VELMORA_PRUNE_BUILDS=0 keeps them.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

timings=()
failed_steps=()
run_start=$SECONDS
# timed "name" command...: runs the command and records how long it took.
timed() {
    local name="$1" start=$SECONDS status=0
    shift
    "$@" || status=$?
    local elapsed=$((SECONDS - start))
    timings+=("$(printf '%-40s %5d s%s' "$name" "$elapsed" "$([ "$status" -eq 0 ] || echo '  FAILED')")")
    echo "-- $name: ${elapsed} s"
    if [ "$status" -ne 0 ]; then
        failed_steps+=("$name")
        [ "${VELMORA_KEEP_GOING:-0}" = 1 ] || exit "$status"
    fi
}
print_timings() {
    echo "== Elapsed time per step"
    printf '%s\n' "${timings[@]}"
    printf '%-40s %5d s\n' "total" "$((SECONDS - run_start))"
}
trap print_timings EXIT
# prune FOLDER: removes a build folder that no later step uses, when asked to.
prune() { if [ "${VELMORA_PRUNE_BUILDS:-1}" = 1 ]; then rm -rf "$1"; fi; }

# One X server for a whole ctest run, kept up between its clients (scripts/with-display.sh).
run_display() { if [ -n "${DISPLAY:-}" ]; then "$@"; else "$repo_root/scripts/with-display.sh" "$@"; fi; }

# run_display_pool COMMAND ARGS...: a ctest run (COMMAND passes its arguments on to ctest) with a
# virtual display for each of its jobs (scripts/with-displays.sh): the window tests run as many at
# once as there are jobs, each on a display of its own, and CTest hands every test to the next job
# that comes free.
run_display_pool() {
    local resources status=0
    resources="$(mktemp)"
    "$repo_root/scripts/with-displays.sh" "$jobs" "$resources" "$@" --resource-spec-file "$resources" || status=$?
    rm -f "$resources"
    return "$status"
}
# Every ctest run gives a test without a time limit of its own this many seconds: a test that hangs
# fails with its name printed instead of holding the whole run until CI's limit.
test_timeout=(--timeout "${VELMORA_TEST_TIMEOUT:-600}")

# configure FOLDER CMAKE_ARGS...: configures a build with Ninja (one scheduler for the whole build,
# little overhead per target), afresh when the folder was configured with another generator.
configure() {
    local dir="$1"
    shift
    if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
        rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
    fi
    cmake -S "$repo_root" -B "$dir" -G Ninja "$@" >/dev/null
}

timed "install dependencies" "$repo_root/scripts/install-deps.sh"
# The sources keep the house layout (.clang-format); scripts/format.sh puts a file back in it.
timed "format check" "$repo_root/scripts/format.sh" --check

# A decimal-comma locale, so the tests can prove that number text ignores the locale.
mkdir -p "$build_root/locales"
if [ ! -d "$build_root/locales/de_DE.UTF-8" ]; then
    localedef -i de_DE -f UTF-8 "$build_root/locales/de_DE.UTF-8" 2>/dev/null || true
fi
export LOCPATH="$build_root/locales"

echo "== ASan + UBSan: unit tests and the host bridge's and looper's tests"
asan="$build_root/asan"
timed "asan: configure" configure "$asan" -DCMAKE_BUILD_TYPE=Debug -DTAVREL_SANITIZE=address -DTAVREL_BUILD_BENCH=OFF
# The build runs the test programs to list their tests: the leak suppressions hold there too.
export LSAN_OPTIONS="suppressions=$repo_root/scripts/lsan.supp"
timed "asan: build" cmake --build "$asan" --target tavrel_tests -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Under the display, as in the full build: the window and widget tests skip without one.
timed "asan: unit tests" run_display_pool ctest --test-dir "$asan" "${test_timeout[@]}" -L '^unit$' -j "$jobs" \
    --output-on-failure --no-tests=error
timed "asan: host bridge and looper tests" run_display ctest --test-dir "$asan" "${test_timeout[@]}" -L '^(tavrel_audio_juce|kobal_core)$' -j "$jobs" \
    --output-on-failure --no-tests=error
# The soak of both built bundles (tools/offline_host/soak), here for leaks and memory faults.
timed "asan: soak build" cmake --build "$asan" --target offline_host_soak -j "$jobs"
timed "asan: soak" run_display ctest --test-dir "$asan" "${test_timeout[@]}" -L '^soak$' --output-on-failure --no-tests=error
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
prune "$asan"

echo "== TSan: the concurrency tests"
tsan="$build_root/tsan"
timed "tsan: configure" configure "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_SANITIZE=thread \
    -DTAVREL_BUILD_BENCH=OFF
timed "tsan: build" cmake --build "$tsan" --target tavrel_concurrency_tests -j "$jobs"
ctest --test-dir "$tsan" -N -L '^concurrency$' | sed -n 's/^ *Test *#[0-9]*: /   /p'
export TSAN_OPTIONS=halt_on_error=1
timed "tsan: concurrency tests" run_display_pool ctest --test-dir "$tsan" "${test_timeout[@]}" -L '^concurrency$' \
    -LE '^(tavrel_audio_juce|kobal_core)$' -j "$jobs" --output-on-failure --no-tests=error
timed "tsan: host bridge and looper concurrency tests" run_display ctest --test-dir "$tsan" "${test_timeout[@]}" -L '^concurrency$' \
    -L '^(tavrel_audio_juce|kobal_core)$' --repeat until-fail:5 -j "$jobs" --output-on-failure --no-tests=error
# The soak of both built bundles, here for races between the host's threads and the plug-in's.
timed "tsan: soak build" cmake --build "$tsan" --target offline_host_soak -j "$jobs"
timed "tsan: soak" run_display ctest --test-dir "$tsan" "${test_timeout[@]}" -L '^soak$' --output-on-failure --no-tests=error
unset TSAN_OPTIONS
prune "$tsan"

echo "== Fuzz targets"
fuzz="$build_root/fuzz"
timed "fuzz: configure" configure "$fuzz" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_FUZZ=ON -DTAVREL_BUILD_PLUGIN=OFF -DTAVREL_BUILD_TESTS=OFF \
    -DTAVREL_BUILD_BENCH=OFF
timed "fuzz: build" cmake --build "$fuzz" -j "$jobs"
timed "fuzz: run" "$repo_root/scripts/run-fuzzers.sh" "$fuzz" "${VELMORA_FUZZ_SECONDS:-20}"

echo "== Full build and all tests"
main="$build_root/main"
timed "main: configure" configure "$main" -DCMAKE_BUILD_TYPE=RelWithDebInfo
timed "main: build" cmake --build "$main" -j "$jobs"
# With a recorder of the threads the tests start: a test that starts one of the system's own
# threads fails the run unless it is labelled "concurrency" (so the TSan build runs it).
timed "main: all tests" run_display_pool "$repo_root/scripts/find-threaded-tests.sh" "$main" "${test_timeout[@]}" -j "$jobs" --output-on-failure

echo "== Component states fed to the built bundles through the VST3 interface"
# The fuzz build's program loads the full build's bundles (built without sanitizers: faults show
# as crashes, hangs or excess memory). Seeds: the stored states of the bundle tests.
bundle_fuzzer="$fuzz/tools/bundle_fuzz/bundle_fuzz_component_state"
fuzz_bundles() {
for bundle in "$main/tavrel_audio/juce_tests/plugin/TavrelBridgeTestPlugin_artefacts" "$main/plugin/BrevantiLumoOD_artefacts"; do
    vst3="$(find "$bundle" -maxdepth 3 -type d -name '*.vst3' | head -n 1)"
    [ -n "$vst3" ] || { echo "No VST3 bundle under $bundle"; exit 1; }
    work="$(mktemp -d)"
    mkdir -p "$work/corpus"
    echo "-- $(basename "$vst3") (${VELMORA_BUNDLE_FUZZ_SECONDS:-10}s)"
    # On a display of its own: without one the toolkit's message thread falls back to ":0", which
    # may be another program's display that goes away mid-run (and takes the fuzzer with it).
    (cd "$work" && ASAN_OPTIONS=detect_leaks=0 TAVREL_FUZZ_VST3_BUNDLE="$vst3" XDG_DATA_HOME="$work/data" \
        XDG_DATA_DIRS="$work/data/none" "$repo_root/scripts/with-display.sh" "$bundle_fuzzer" \
        -max_total_time="${VELMORA_BUNDLE_FUZZ_SECONDS:-10}" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 \
        "$work/corpus" "$repo_root/tools/offline_host/tests/data" > "$work.log" 2>&1) \
        || { tail -n 60 "$work.log"; echo "Bundle state fuzzer failed on $vst3"; exit 1; }
    grep -E "^#[0-9]+.*DONE" "$work.log" | tail -n 1 || true
    rm -rf "$work" "$work.log"
done
}
timed "bundle state fuzzing" fuzz_bundles

if [ ${#failed_steps[@]} -gt 0 ]; then
    echo "== Failed steps: ${failed_steps[*]}"
    exit 1
fi
