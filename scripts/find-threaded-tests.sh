#!/usr/bin/env bash
# Runs the tests of a build (ctest, with the given arguments) with a recorder of the threads they
# start, and fails when a test that starts one of the system's own threads lacks the label
# "concurrency" (the ThreadSanitizer build runs only those). A thread is recognised by the name it
# gives itself; the threads of JUCE's timer and of the desktop's libraries are not the system's.
# The tests that load the built bundles (label "offline_host") are left out: the soak runs the
# bundles' threads under ThreadSanitizer.
#   find-threaded-tests.sh BUILD [CTEST_ARGS...]
# Label a test file by adding it to TAVREL_THREADED_TEST_FILES (cmake/TavrelBuild.cmake).
set -euo pipefail
build="$1"
shift

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat > "$work/recorder.c" <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

/* Appends "thread name <TAB> command line" to THREAD_RECORDER_LOG for every name a thread is given. */
int pthread_setname_np(pthread_t thread, const char* name)
{
    int (*const real)(pthread_t, const char*) = (int (*)(pthread_t, const char*)) dlsym(RTLD_NEXT, "pthread_setname_np");
    const char* path = getenv("THREAD_RECORDER_LOG");
    FILE* log = path != NULL ? fopen(path, "a") : NULL;
    if (log != NULL)
    {
        char command[4096] = {0};
        FILE* self = fopen("/proc/self/cmdline", "r");
        if (self != NULL)
        {
            size_t n = fread(command, 1, sizeof command - 1, self);
            for (size_t i = 0; i < n; ++i)
                if (command[i] == 0)
                    command[i] = ' ';
            fclose(self);
        }
        fprintf(log, "%s\t%s\n", name, command);
        fclose(log);
    }
    return real != NULL ? real(thread, name) : 0;
}
EOF
cc -shared -fPIC -O2 -o "$work/recorder.so" "$work/recorder.c" -ldl

status=0
LD_PRELOAD="$work/recorder.so${LD_PRELOAD:+:$LD_PRELOAD}" THREAD_RECORDER_LOG="$work/threads.log" \
    ctest --test-dir "$build" "$@" || status=$?

# Which tests carry which labels, and the test each recorded process ran (its --gtest_filter).
ctest --test-dir "$build" --show-only=json-v1 > "$work/tests.json"
touch "$work/threads.log"
python3 - "$work/tests.json" "$work/threads.log" <<'EOF' || status=1
import json, sys

# JUCE's and the desktop libraries' own threads ("thumb cache": the time-slice thread inside JUCE's
# AudioThumbnailCache, which the looper's waveform display holds).
not_ours = {"JUCE Timer", "gmain", "gdbus", "dconf worker", "pool-spawner", "thumb cache"}
labels = {}
for test in json.load(open(sys.argv[1]))["tests"]:
    values = [p["value"] for p in test.get("properties", []) if p["name"] == "LABELS"]
    labels[test["name"]] = values[0] if values else []
unlabelled = {}
for line in open(sys.argv[2], errors="replace"):
    name, _, command = line.rstrip("\n").partition("\t")
    test = next((a[len("--gtest_filter="):] for a in command.split() if a.startswith("--gtest_filter=")), None)
    if name in not_ours or test is None or test not in labels:
        continue
    if "concurrency" not in labels[test] and "offline_host" not in labels[test]:
        unlabelled.setdefault(test, set()).add(name)
if unlabelled:
    print("Tests that start the system's own threads without the label \"concurrency\":")
    for test in sorted(unlabelled):
        print("   %s (%s)" % (test, ", ".join(sorted(unlabelled[test]))))
    sys.exit(1)
print("Every test that starts one of the system's own threads carries the label \"concurrency\".")
EOF
exit "$status"
