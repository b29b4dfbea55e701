#!/usr/bin/env bash
# with-display.sh COMMAND...: runs the command on a virtual X display of its own (Xvfb, 1280×1024,
# 24 bits) and returns its status; the server ends with it.
#
# The server picks a free display number itself and writes it once it accepts clients
# (-displayfd), so starting many at once needs no numbers and no ready signal: xvfb-run's ready
# signal can arrive before it starts waiting, and then it waits forever. -noreset keeps the server
# up between clients (a test connecting while it reset could get no window-manager atoms);
# -nolisten tcp keeps it off the network.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: with-display.sh COMMAND..." >&2; exit 2; }

work="$(mktemp -d)"
server=
finish() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap finish EXIT
trap 'exit 143' TERM INT HUP

Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$work/display" >"$work/server.log" 2>&1 &
server=$!
# The number arrives as one line once the server is ready.
for ((tries = 0; tries < 300; ++tries)); do
    if grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null; then
        break
    fi
    if ! kill -0 "$server" 2>/dev/null; then
        echo "The virtual display did not start:" >&2
        cat "$work/server.log" >&2
        exit 1
    fi
    sleep 0.1
done
number="$(head -n 1 "$work/display")"
[ -n "$number" ] || { echo "The virtual display did not start within 30 s" >&2; cat "$work/server.log" >&2; exit 1; }

status=0
DISPLAY=":$number" "$@" || status=$?
exit "$status"
