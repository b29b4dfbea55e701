#!/usr/bin/env bash
# Our stages beside peer LV2 plug-ins on one input, interleaved, by hand (CI does not run this):
# a plucked E2 every second at 48 kHz in 128-sample blocks through one amplifier instance (each
# channel) and Guitarix metal_amp, and through the impulse-response chain and LSP's mono
# impulse-response convolver with a 0.5 s and a 2 s response; then the positional cabinet and the
# oversampler per factor. Prints every run, then the min and median share of one core per stage.
#
#   models/bench/peer-compare.sh <build dir with bench_RigCostBench> [rounds (5)]
#
# Installs the peers and tools with apt-get when they are missing (needs root), and builds the
# peer harness from the shared folder beside the checkout (PEER_HARNESS overrides its path).
set -euo pipefail
build=${1:?build directory}
rounds=${2:-5}
bench="$build/models/bench/bench_RigCostBench"
root=$(cd "$(dirname "$0")/../.." && pwd)
harness_src=${PEER_HARNESS:-}
for candidate in "$root/../shared/bench/lv2blocks.c" "$root/../../shared/bench/lv2blocks.c"; do
    [ -n "$harness_src" ] || [ ! -f "$candidate" ] || harness_src=$candidate
done
[ -n "$harness_src" ] || { echo "peer harness lv2blocks.c not found: set PEER_HARNESS" >&2; exit 1; }
[ -x "$bench" ] || { echo "no $bench: configure with -DTAVREL_BUILD_BENCH=ON and build it" >&2; exit 1; }

metal='http://guitarix.sourceforge.net/plugins/gxmetal_amp#metal_amp'
lsp='http://lsp-plug.in/plugins/lv2/impulse_responses_mono'
# Every peer must be installed: a missing one would end the run at its first round.
if ! command -v lv2ls >/dev/null || ! command -v sox >/dev/null || ! pkg-config --exists lilv-0 sndfile \
    || ! lv2ls | grep -qxF "$metal" || ! lv2ls | grep -qxF "$lsp"; then
    apt-get install -y guitarix-lv2 lsp-plugins-lv2 lilv-utils liblilv-dev libsndfile1-dev sox
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -o "$work/lv2blocks" "$harness_src" $(pkg-config --cflags --libs lilv-0 sndfile) -lm
sox -n -r 48000 -b 32 -e float -c 1 "$work/di.wav" synth 1 pluck E2 gain -12 repeat 19
sox -n -r 48000 -b 32 -e float -c 1 "$work/ir500.wav" synth 0.5 whitenoise gain -6 fade q 0 0.5 0.45
sox -n -r 48000 -b 32 -e float -c 1 "$work/ir2000.wav" synth 2 whitenoise gain -6 fade q 0 2 1.9

results="$work/results"
: >"$results"

peer() { # name, then the harness arguments; records core_pct and worst_pct_of_budget
    local name=$1; shift
    local line
    line=$("$work/lv2blocks" "$@" 2>/dev/null | grep '^peer ')
    echo "$name $line"
    echo "$name $(sed -E 's/.* core_pct=([0-9.]+).*/\1/' <<<"$line") $(sed -E 's/.* worst_pct_of_budget=([0-9.]+).*/\1/' <<<"$line")" >>"$results"
}

# A counter of a benchmark line as a percentage; the benchmark library prints small values with an
# SI prefix (m, u, n) and large ones with k, M or G.
counterPercent() { # counter name, benchmark line
    sed -E "s/.*$1=([0-9.e+-]+)([kMGmun]?).*/\\1 \\2/" <<<"$2" |
        awk '{ s = 1; if ($2 == "m") s = 1e-3; else if ($2 == "u") s = 1e-6; else if ($2 == "n") s = 1e-9;
               else if ($2 == "k") s = 1e3; else if ($2 == "M") s = 1e6; else if ($2 == "G") s = 1e9;
               print $1 * s * 100 }'
}

ours() { # name, benchmark filter, optional response file
    local name=$1 filter=$2 ir=${3:-}
    local line
    line=$(TAVREL_DI_WAV="$work/di.wav" TAVREL_IR_WAV="$ir" "$bench" --benchmark_filter="$filter" 2>/dev/null | grep '^BM_')
    echo "$name $line"
    local core worst
    core=$(counterPercent core_fraction "$line")
    worst=$(counterPercent worst_block "$line")
    echo "$name $core $worst" >>"$results"
}

for round in $(seq "$rounds"); do
    echo "== round $round"
    peer metal_amp "$metal" "$work/di.wav" "$work/out.wav" --block 128
    ours amp_crunch 'BM_RigAmplifier/lead:0/'
    ours amp_lead 'BM_RigAmplifier/lead:1/'
    peer lsp_ir_0.5s "$lsp" "$work/di.wav" "$work/out.wav" --block 128 --ir "$work/ir500.wav" dry=0 wet=1 cs=1
    ours ir_chain_0.5s 'BM_RigIrChain/ms:500/' "$work/ir500.wav"
    peer lsp_ir_2s "$lsp" "$work/di.wav" "$work/out.wav" --block 128 --ir "$work/ir2000.wav" dry=0 wet=1 cs=1
    ours ir_chain_2s 'BM_RigIrChain/ms:2000/' "$work/ir2000.wav"
    ours positional_cabinet 'BM_RigPositionalCabinet'
    for f in 2 4 8; do ours "oversampler_x$f" "BM_RigOversampler/factor:$f/"; done
done

echo
python3 - "$results" <<'SUMMARY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    name, core, worst = line.split()
    rows.setdefault(name, []).append((float(core), float(worst)))
print(f"{'stage':20} {'core% min':>10} {'median':>8} {'worst block % of budget min':>28} {'median':>8}")
for name, values in rows.items():
    core = [c for c, _ in values]
    worst = [w for _, w in values]
    print(f"{name:20} {min(core):10.3f} {statistics.median(core):8.3f} {min(worst):28.1f} {statistics.median(worst):8.1f}")
# Each round's amplifier against the peer of the same round (they ran next to each other).
peer = [c for c, _ in rows.get("metal_amp", [])]
print()
print(f"{'ratio to metal_amp':20} {'min':>10} {'median':>8} {'max':>8}")
for name in ("amp_crunch", "amp_lead"):
    ours = [c for c, _ in rows.get(name, [])]
    ratios = [a / b for a, b in zip(ours, peer) if b > 0]
    if ratios:
        print(f"{name:20} {min(ratios):10.2f} {statistics.median(ratios):8.2f} {max(ratios):8.2f}")
SUMMARY
