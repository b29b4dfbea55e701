#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs every test:
#   1. unit tests under AddressSanitizer + UndefinedBehaviorSanitizer,
#   2. the thread hand-over tests under ThreadSanitizer,
#   3. the host bridge's and the looper's tests under ASan + UBSan, and their hand-over tests under TSan,
#   4. each fuzz target for a short, bounded time (clang + libFuzzer),
#   5. the full build (plug-in, offline host, benchmarks) with every unit and integration test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$repo_root/scripts/install-deps.sh"

# A decimal-comma locale, so the tests can prove that number text ignores the locale.
mkdir -p "$build_root/locales"
if [ ! -d "$build_root/locales/de_DE.UTF-8" ]; then
    localedef -i de_DE -f UTF-8 "$build_root/locales/de_DE.UTF-8" 2>/dev/null || true
fi
export LOCPATH="$build_root/locales"

echo "== Unit tests under ASan + UBSan"
asan="$build_root/asan"
cmake -S "$repo_root" -B "$asan" -DCMAKE_BUILD_TYPE=Debug -DTAVREL_SANITIZE=address \
    -DTAVREL_BUILD_PLUGIN=OFF -DTAVREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$asan" -L unit -j "$jobs" --output-on-failure --no-tests=ignore

echo "== Thread hand-over tests under TSan"
tsan="$build_root/tsan"
cmake -S "$repo_root" -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_SANITIZE=thread \
    -DTAVREL_BUILD_PLUGIN=OFF -DTAVREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$tsan" -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 \
    ctest --test-dir "$tsan" -L unit -R 'Thread|Concurren|LatestValue|Exchange|Stress|Swap|LevelFollower' -j "$jobs" \
    --output-on-failure --no-tests=ignore

echo "== Host bridge tests under ASan + UBSan and TSan"
# The bridge's tests compile JUCE themselves; only their program is built in these configurations.
run_display() { if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a "$@"; fi; }
asan_juce="$build_root/asan-juce"
cmake -S "$repo_root" -B "$asan_juce" -DCMAKE_BUILD_TYPE=Debug -DTAVREL_SANITIZE=address \
    -DTAVREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$asan_juce" --target tavrel_audio_juce_tests kobal_core_juce_tests -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS="suppressions=$repo_root/scripts/lsan.supp" run_display "$asan_juce/tavrel_audio/tavrel_audio_juce_tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS="suppressions=$repo_root/scripts/lsan.supp" run_display \
    "$asan_juce/Source/integrations/kobal/core/kobal_core_juce_tests"
tsan_juce="$build_root/tsan-juce"
cmake -S "$repo_root" -B "$tsan_juce" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_SANITIZE=thread \
    -DTAVREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$tsan_juce" --target tavrel_audio_juce_tests kobal_core_juce_tests -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 run_display "$tsan_juce/tavrel_audio/tavrel_audio_juce_tests" \
    --gtest_filter='*Concurrent*:BankLoading.*:BridgePaths.*' --gtest_repeat=5
TSAN_OPTIONS=halt_on_error=1 run_display "$tsan_juce/Source/integrations/kobal/core/kobal_core_juce_tests" \
    --gtest_filter='*Concurrent*' --gtest_repeat=5

echo "== Fuzz targets"
fuzz="$build_root/fuzz"
CC=clang CXX=clang++ cmake -S "$repo_root" -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_FUZZ=ON \
    -DTAVREL_BUILD_PLUGIN=OFF -DTAVREL_BUILD_TESTS=OFF -DTAVREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$fuzz" -j "$jobs"
"$repo_root/scripts/run-fuzzers.sh" "$fuzz" "${VELMORA_FUZZ_SECONDS:-20}"

echo "== Full build and all tests"
main="$build_root/main"
cmake -S "$repo_root" -B "$main" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$main" -j "$jobs"
if [ -n "${DISPLAY:-}" ]; then
    ctest --test-dir "$main" -j "$jobs" --output-on-failure
else
    xvfb-run -a ctest --test-dir "$main" -j "$jobs" --output-on-failure
fi
