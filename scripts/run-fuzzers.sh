#!/usr/bin/env bash
# Runs every fuzz_* executable of a fuzz build for a bounded time each. A fuzzer's seed corpus,
# when present, is FOLDER/fuzz/corpus/<name>/ beside its source.
set -euo pipefail
build="$1"
seconds="${2:-20}"
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

mapfile -t fuzzers < <(find "$build" -type f -name 'fuzz_*' -perm -u+x | sort)
if [ ${#fuzzers[@]} -eq 0 ]; then
    echo "No fuzz targets built."
    exit 0
fi
for f in "${fuzzers[@]}"; do
    name="$(basename "$f")"
    work="$(mktemp -d)"
    seeds=()
    while IFS= read -r d; do seeds+=("$d"); done < <(find "$repo_root" -path "*/fuzz/corpus/${name#fuzz_}" -type d 2>/dev/null)
    echo "-- $name (${seconds}s)"
    "$f" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 "$work" "${seeds[@]}" \
        > "$work.log" 2>&1 || { tail -n 60 "$work.log"; echo "Fuzzer $name failed"; exit 1; }
    grep -E "^#[0-9]+.*DONE" "$work.log" | tail -n 1 || true
    rm -rf "$work" "$work.log"
done
