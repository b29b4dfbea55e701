#!/usr/bin/env bash
# The time-based effects and the tuner beside their peer LV2 plug-ins on one input, interleaved, by
# hand (CI does not run this): a plucked E2 every second made by sox at 48 kHz, fed to both inputs
# in 128-sample host blocks. Pairs (ours, then the peer):
#   the dual delay, digital model, dual mode        Guitarix gx_digital_delay_st at its defaults
#   the dual delay, analog model, dual and single    Calf VintageDelay at its defaults
#   the chorus, 8 voices, tremolo on (and off)       Calf MultiChorus with 8 voices
#   the tuner, window 4096, hop 1024                 aubio's yinfast with the same buffer and hop
# Prints every round, then per stage the min, median and max share of one core, and each pair's
# ratio ours ÷ peer (medians, and min ÷ min).
#
#   models/bench/effects-compare.sh <build dir with the benchmarks> [rounds (13)]
#
# Needs bench_DelayEffectsBench, bench_ChorusPlateBench and bench_TunerMetronomeBench built (the
# tuner pair is left out when the tuner benchmark was built without aubio). The peers and tools come
# with scripts/install-deps.sh; when they are missing the script installs them with apt-get (needs
# root). It builds the peer harness from the shared folder beside the checkout (PEER_HARNESS
# overrides its path).
set -euo pipefail
build=${1:?build directory}
rounds=${2:-13}
root=$(cd "$(dirname "$0")/../.." && pwd)
delays="$build/models/bench/bench_DelayEffectsBench"
chorus="$build/models/bench/bench_ChorusPlateBench"
tuner="$build/models/bench/bench_TunerMetronomeBench"
for b in "$delays" "$chorus"; do
    [ -x "$b" ] || { echo "no $b: configure with -DTAVREL_BUILD_BENCH=ON and build it" >&2; exit 1; }
done
with_tuner=0
if [ -x "$tuner" ] && "$tuner" --benchmark_list_tests | grep -q BM_AubioYinFast; then
    with_tuner=1
else
    echo "the tuner pair is left out: $tuner missing or built without aubio (libaubio-dev)" >&2
fi
harness_src=${PEER_HARNESS:-}
for candidate in "$root/../shared/bench/lv2blocks.c" "$root/../../shared/bench/lv2blocks.c"; do
    [ -n "$harness_src" ] || [ ! -f "$candidate" ] || harness_src=$candidate
done
[ -n "$harness_src" ] || { echo "peer harness lv2blocks.c not found: set PEER_HARNESS" >&2; exit 1; }

gx='http://guitarix.sourceforge.net/plugins/gx_digital_delay_st_#_digital_delay_st_'
vintage='http://calf.sourceforge.net/plugins/VintageDelay'
multichorus='http://calf.sourceforge.net/plugins/MultiChorus'
plugins=$(command -v lv2ls >/dev/null && lv2ls || true)
if ! command -v sox >/dev/null || ! pkg-config --exists lilv-0 sndfile || ! grep -qF "$gx" <<<"$plugins" \
    || ! grep -qF "$vintage" <<<"$plugins" || ! grep -qF "$multichorus" <<<"$plugins"; then
    apt-get install -y guitarix-lv2 calf-plugins lilv-utils liblilv-dev libsndfile1-dev sox
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -o "$work/lv2blocks" "$harness_src" $(pkg-config --cflags --libs lilv-0 sndfile) -lm
sox -n -r 48000 -b 32 -e float -c 1 "$work/di.wav" synth 1 pluck E2 gain -12 repeat 19
results="$work/results"
: >"$results"

peer() { # stage name, then the harness arguments
    local name=$1; shift
    local line
    line=$("$work/lv2blocks" "$@" 2>/dev/null | grep '^peer ')
    printf '%-28s %s\n' "$name" "$(grep -o 'core_pct=[0-9.]*' <<<"$line")"
    echo "$name $(sed -E 's/.* core_pct=([0-9.]+).*/\1/' <<<"$line")" >>"$results"
}

ours() { # benchmark program, filter, then pairs of benchmark name and stage name
    local bench=$1 filter=$2; shift 2
    TAVREL_DI_WAV="$work/di.wav" TAVREL_BENCH_INPUT="$work/di.wav" "$bench" --benchmark_filter="$filter" \
        --benchmark_format=json 2>/dev/null >"$work/run.json"
    python3 - "$work/run.json" "$results" "$@" <<'ROUND'
import json, sys
runs = {r["name"]: r for r in json.load(open(sys.argv[1]))["benchmarks"]}
names = sys.argv[3:]
with open(sys.argv[2], "a") as out:
    for bench, stage in zip(names[::2], names[1::2]):
        r = runs[bench]
        label = f", {r['label']}" if r.get("label") else ""
        print(f"{stage:28} core_pct={r['core_pct']:.4f} ({bench}{label})")
        out.write(f"{stage} {r['core_pct']}\n")
ROUND
}

for round in $(seq "$rounds"); do
    echo "== round $round"
    peer gx_digital_delay_st "$gx" "$work/di.wav" "$work/out.wav" --block 128
    ours "$delays" '^BM_DualDelay/128/' \
        BM_DualDelay/128/1/1 dual_delay_digital BM_DualDelay/128/0/1 dual_delay_analog \
        BM_DualDelay/128/0/0 dual_delay_analog_single
    peer calf_vintage_delay "$vintage" "$work/di.wav" "$work/out.wav" --block 128
    ours "$chorus" '^BM_ChorusEightVoicesStereo/' \
        BM_ChorusEightVoicesStereo/1 chorus8_tremolo BM_ChorusEightVoicesStereo/0 chorus8_no_tremolo
    peer calf_multichorus_8 "$multichorus" "$work/di.wav" "$work/out.wav" --block 128 voices=8
    if [ "$with_tuner" = 1 ]; then
        ours "$tuner" '^BM_(TunerHostBlock|AubioYinFastHostBlock)/rate:48000/block:128(/scaled:0)?$' \
            BM_TunerHostBlock/rate:48000/block:128 tuner \
            BM_AubioYinFastHostBlock/rate:48000/block:128/scaled:0 aubio_yinfast
    fi
done

echo
python3 - "$results" <<'SUMMARY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    name, core = line.split()
    rows.setdefault(name, []).append(float(core))
print(f"{'stage':28} {'core% min':>10} {'median':>8} {'max':>8}")
for name, values in rows.items():
    print(f"{name:28} {min(values):10.4f} {statistics.median(values):8.4f} {max(values):8.4f}")
print()
pairs = [("dual_delay_digital", "gx_digital_delay_st"), ("dual_delay_analog", "calf_vintage_delay"),
         ("dual_delay_analog_single", "calf_vintage_delay"), ("chorus8_tremolo", "calf_multichorus_8"),
         ("chorus8_no_tremolo", "calf_multichorus_8"), ("tuner", "aubio_yinfast")]
print(f"{'ours / peer':50} {'medians':>8} {'mins':>8}")
for ours, peer in pairs:
    if ours in rows and peer in rows:
        a, b = rows[ours], rows[peer]
        print(f"{ours + ' / ' + peer:50} {statistics.median(a) / statistics.median(b):8.2f} {min(a) / min(b):8.2f}")
SUMMARY
