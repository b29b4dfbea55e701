#!/usr/bin/env bash
# with-displays.sh COUNT SPEC COMMAND...: runs the command with COUNT virtual X displays of its own
# (Xvfb, started as with-display.sh starts its one) and writes to SPEC a CTest resource
# specification that offers them as the resource "displays", each to one test at a time. The
# command itself runs on a display of its own besides them (tests that ask for none use it). With TAVREL_DISPLAY_POOL set (here), the window tests
# ask CTest for a display (RESOURCE_GROUPS displays:1) instead of queuing for the one shared
# display, and scripts/on-display.sh starts each on the one it was given: `ctest -j N
# --resource-spec-file SPEC` then runs N window tests at once, each with a display and its
# keyboard focus to itself. The servers end with the command.
set -euo pipefail
[ $# -gt 2 ] || { echo "usage: with-displays.sh COUNT SPEC COMMAND..." >&2; exit 2; }
count="$1"
spec="$2"
shift 2

work="$(mktemp -d)"
servers=()
finish() {
    local server
    for server in "${servers[@]}"; do
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap finish EXIT
trap 'exit 143' TERM INT HUP

for ((k = 0; k <= count; ++k)); do
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$work/display.$k" >"$work/server.$k.log" 2>&1 &
    servers+=($!)
done
# Each number arrives as one line once its server is ready.
numbers=()
for ((k = 0; k <= count; ++k)); do
    for ((tries = 0; tries < 300; ++tries)); do
        if grep -q '^[0-9][0-9]*$' "$work/display.$k" 2>/dev/null; then
            break
        fi
        if ! kill -0 "${servers[$k]}" 2>/dev/null; then
            echo "A virtual display did not start:" >&2
            cat "$work/server.$k.log" >&2
            exit 1
        fi
        sleep 0.1
    done
    number="$(head -n 1 "$work/display.$k")"
    [ -n "$number" ] || { echo "A virtual display did not start within 30 s" >&2; cat "$work/server.$k.log" >&2; exit 1; }
    numbers+=("$number")
done

{
    echo '{ "version": { "major": 1, "minor": 0 }, "local": [ { "displays": ['
    for ((k = 1; k <= count; ++k)); do
        printf '  { "id": "x%s", "slots": 1 }%s\n' "${numbers[$k]}" "$([ "$k" -lt "$count" ] && echo ,)"
    done
    echo '] } ] }'
} > "$spec"

status=0
DISPLAY=":${numbers[0]}" TAVREL_DISPLAY_POOL=1 "$@" || status=$?
exit "$status"
