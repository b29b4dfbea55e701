#!/usr/bin/env bash
# with-display.sh COMMAND...: runs the command on a virtual X display of its own (Xvfb, 1280×1024,
# 24 bits) and returns its status; the server ends with it (scripts/with-displays.sh, no more
# displays besides).
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: with-display.sh COMMAND..." >&2; exit 2; }
exec "$(dirname "${BASH_SOURCE[0]}")/with-displays.sh" 0 - "$@"
