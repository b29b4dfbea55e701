#!/usr/bin/env bash
# with-displays.sh COUNT RESOURCES COMMAND...: runs the command on a virtual X display of its own (Xvfb,
# 1280×1024, 24 bits), with COUNT more displays besides it, and returns its status; the servers end
# with it. With COUNT above 0 it writes to the file RESOURCES a CTest resource file that offers the
# COUNT displays as the resource "displays", each to one test at a time, and sets
# TAVREL_DISPLAY_POOL: the window tests then ask CTest for a display (RESOURCE_GROUPS displays:1)
# instead of queuing for the one shared display, and scripts/on-display.sh starts each on the one
# it was given: `ctest -j N` told of RESOURCES as its resource file (scripts/test.sh shows how)
# runs N window tests at once, each with a display and its keyboard focus to itself. Tests that
# ask for none use the command's display.
#
# Each server picks a free display number itself and writes it once it accepts clients
# (-displayfd), so starting many at once needs no numbers and no ready signal: xvfb-run's ready
# signal can arrive before it starts waiting, and then it waits forever. -noreset keeps a server
# up between clients (a test connecting while it reset could get no window-manager atoms);
# -nolisten tcp keeps it off the network.
set -euo pipefail
[ $# -gt 2 ] || { echo "usage: with-displays.sh COUNT RESOURCES COMMAND..." >&2; exit 2; }
count="$1"
resources="$2"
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

pool=()
if [ "$count" -gt 0 ]; then
    {
        echo '{ "version": { "major": 1, "minor": 0 }, "local": [ { "displays": ['
        for ((k = 1; k <= count; ++k)); do
            printf '  { "id": "x%s", "slots": 1 }%s\n' "${numbers[$k]}" "$([ "$k" -lt "$count" ] && echo ,)"
        done
        echo '] } ] }'
    } > "$resources"
    pool=(TAVREL_DISPLAY_POOL=1)
fi

status=0
env DISPLAY=":${numbers[0]}" "${pool[@]}" "$@" || status=$?
exit "$status"
