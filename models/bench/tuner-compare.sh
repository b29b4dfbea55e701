#!/ usr / bin / env bash
#The tuner beside aubio's yinfast pitch follower on one input, interleaved, by hand (CI does not
#run this) : a plucked E2 every second, made by sox at 48 and at 192 kHz, fed to both in 128 - sample
#host blocks.aubio runs with the tuner's buffer and hop (4096 and 1024 input samples) and, at
# 192 kHz, also with both scaled by the tuner's decimation (16384 and 4096), so that it reads as
#low.Prints every round, then the min, median and max share of one core per stage, and each
#aubio figure's ratio ours ÷ aubio (medians).
#
#models / bench / tuner - compare.sh < build dir with bench_TunerMetronomeBench>[rounds(13)]
#
#Needs the benchmark built with aubio found(Debian's libaubio-dev, installed by
#scripts / install - deps.sh) and sox; installs sox with apt - get when it is missing(needs root).
set - euo pipefail build =
${1 : ? build directory } rounds = ${2 : -13} bench = "$build/models/bench/bench_TunerMetronomeBench"[-x "$bench"] ||
{
    echo "no $bench: configure with -DTAVREL_BUILD_BENCH=ON and build it" > &2;
    exit 1;
}
"$bench" --benchmark_list_tests | grep - q BM_AubioYinFast ||
{
    echo "$bench was built without aubio: install libaubio-dev and configure again" > &2;
    exit 1;
}
command -v sox >/dev/null || apt-get install -y sox

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for rate in 48000 192000;
do
    sox -n -r "$rate" -b 32 -e float -c 1 "$work/di$rate.wav" synth 1 pluck E2 gain -12 repeat 19
done

results="$work/results"
: >"$results"
for round in $(seq "$rounds");
do
    echo "== round $round"
    for rate in 48000 192000;
do
        TAVREL_DI_WAV="$work/di$rate.wav" "$bench" --benchmark_filter="(TunerHostBlock|AubioYinFast).*rate:$rate/block:128" \
            --benchmark_format=json 2>/dev/null >"$work/run.json"
        python3 - "$work/run.json" "$results" <<'ROUND'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
with open(sys.argv[2], "a") as out:
    for r in runs:
        print(f"{r['name']:60} core_pct={r['core_pct']:.4f} us_per_block={r['us_per_block'] * 1e6:.3f} {r.get('label', '')}")
        out.write(f"{r['name']} {r['core_pct']}\n")
ROUND
    done
done

echo
python3 - "$results" <<'SUMMARY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    name, core = line.split()
    rows.setdefault(name, []).append(float(core))
print(f"{'stage':60} {'core% min':>10} {'median':>8} {'max':>8}")
for name, values in rows.items():
    print(f"{name:60} {min(values):10.4f} {statistics.median(values):8.4f} {max(values):8.4f}")
print()
for rate in ("48000", "192000"):
    ours = [v for n, v in rows.items() if n.startswith("BM_TunerHostBlock") and f"rate:{rate}/" in n]
    if not ours:
        continue
    for name, values in rows.items():
        if name.startswith("BM_AubioYinFast") and f"rate:{rate}/" in name:
            ratio = statistics.median(ours[0]) / statistics.median(values)
            print(f"{rate} Hz: tuner / {name.split('/', 1)[1]:28} = {ratio:.2f}")
SUMMARY
