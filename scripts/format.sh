#!/usr/bin/env bash
# format.sh [--check] [FILE...]: puts the C++ sources in the house layout (.clang-format at the
# root, clang-format 14). With --check nothing is written: the files that differ from the layout
# are listed and the status is 1. Without files: every C++ source git knows of.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
check=0
if [ "${1:-}" = "--check" ]; then
    check=1
    shift
fi
list="$(mktemp)"
trap 'rm -f "$list"' EXIT
if [ $# -gt 0 ]; then
    printf '%s\n' "$@" > "$list"
else
    git ls-files -- '*.cpp' '*.h' '*.hpp' '*.cc' '*.c' '*.mm' > "$list"
fi
if [ "$check" = 0 ]; then
    xargs -P "$(nproc)" -n 20 clang-format -i < "$list"
    exit 0
fi
bad="$(xargs -P "$(nproc)" -n 1 sh -c 'clang-format --dry-run -Werror "$0" >/dev/null 2>&1 || echo "$0"' < "$list" | sort)"
if [ -n "$bad" ]; then
    echo "Not in the house layout (run scripts/format.sh on them):"
    printf '   %s\n' $bad
    exit 1
fi
