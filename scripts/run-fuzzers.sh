#!/usr/bin/env bash
# Runs every fuzz_* executable of a fuzz build for a bounded time each, as many at once as there
# are cores (each fuzzer uses one). A fuzzer's seed corpus, when present, is
# FOLDER/fuzz/corpus/<name>/ beside its source.
#   run-fuzzers.sh BUILD [SECONDS] [PARALLEL]
set -euo pipefail
build="$1"
seconds="${2:-20}"
parallel="${3:-$(nproc)}"
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Leaks that are not ours (the libraries under libcurl's TLS stack) are suppressed, as in the
# sanitizer build's tests.
export LSAN_OPTIONS="suppressions=$repo_root/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

mapfile -t fuzzers < <(find "$build" -type f -name 'fuzz_*' -perm -u+x | sort)
if [ ${#fuzzers[@]} -eq 0 ]; then
    echo "No fuzz targets built."
    exit 0
fi

# run_one FUZZER: runs it in a fresh corpus folder; prints its summary, or its log on failure.
run_one() {
    local f="$1" name work status=0
    name="$(basename "$f")"
    work="$(mktemp -d)"
    local seeds=()
    while IFS= read -r d; do seeds+=("$d"); done < <(find "$repo_root" -path "*/fuzz/corpus/${name#fuzz_}" -type d 2>/dev/null)
    "$f" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 -artifact_prefix="$work.artifact-" "$work" "${seeds[@]}" \
        > "$work.log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        echo "-- $name (${seconds}s)"
        tail -n 60 "$work.log"
        echo "Fuzzer $name failed"
    else
        echo "-- $name (${seconds}s): $(grep -E "^#[0-9]+.*DONE" "$work.log" | tail -n 1 || true)"
    fi
    rm -rf "$work" "$work.log"
    return "$status"
}

failed=0
running=0
for f in "${fuzzers[@]}"; do
    if [ "$running" -ge "$parallel" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
    run_one "$f" &
    running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
if [ "$failed" -ne 0 ]; then
    echo "A fuzzer failed."
    exit 1
fi
