#!/usr/bin/env bash
# on-display.sh PROGRAM ARGS...: runs a window test program on the display CTest gave it (the
# resource "displays" of scripts/with-displays.sh), or on the current display when it was given
# none (a run without a resource file, or the build listing the program's tests).
if [[ "${CTEST_RESOURCE_GROUP_0_DISPLAYS:-}" =~ id:x([0-9]+) ]]; then
    export DISPLAY=":${BASH_REMATCH[1]}"
fi
exec "$@"
