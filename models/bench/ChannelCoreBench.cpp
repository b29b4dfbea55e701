// The channel cores per sample, as the amplifier runs them at 176.4 kHz (44.1 kHz oversampled four
// times): a plucked-guitar signal (decaying harmonic notes from 82 to 330 Hz, 0.3 V peak) through
// the input network into the Lead and the Crunch core with the owner's lane forwarding. Reported
// per sample: time, mean and worst iterations, and the share of samples per iteration count
// ("it1" … "it9", "it10+": from the first restart on). Also the tone-stack recomputation, which
// runs on the audio thread under automation, with and without the bilinear transform. The core
// benchmarks run on the cores' AVX2 build (wide:1, skipped without AVX2) and on their baseline
// build (wide:0). The iteration-chain benchmarks time a single Newton iteration of each core; the
// lane-analysis benchmarks count which lanes, which nodes, which phases of a note and which step
// sizes make a sample take more than one iteration.
//
// The "allocations" counter reports heap allocations per iteration and must show 0.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "models/amplifier/gen1/BrevantiLumoOverdriveChannelCircuits.h"
#include "models/amplifier/gen1/BrevantiLumoOverdrivePassiveNetworks.h"
#include "models/amplifier/gen1/BrevantiLumoOverdriveTonestack.h"

#include "tavrel_core/bench/HeapAllocationHooks.h"

namespace
{

using namespace Tavrel;
using namespace Tavrel::BrevantiLumoOverdriveTriodeModels;

constexpr float rate = 176400.0f;

/** Two seconds of plucked notes at the processing rate, peak 0.3 V. */
const std::vector<double>& pluckedGuitar()
{
    static const std::vector<double> signal = [] {
        const double notes[] = {82.41, 110.0, 146.83, 196.0, 246.94, 329.63, 164.81, 123.47};
        const int total = static_cast<int>(2.0 * rate), noteLength = static_cast<int>(0.25 * rate);
        std::vector<double> out(static_cast<std::size_t>(total));
        for (int n = 0; n < total; ++n)
        {
            const double f0 = notes[(n / noteLength) % 8];
            const double t = (n % noteLength) / static_cast<double>(rate);
            double x = 0.0;
            for (int h = 1; h <= 6; ++h)
                x += std::exp(-t * (3.0 + 2.0 * h)) * std::sin(2.0 * 3.14159265358979323846 * f0 * h * t) / h;
            out[static_cast<std::size_t>(n)] = x;
        }
        double peak = 0.0;
        for (double x : out)
            peak = std::max(peak, std::fabs(x));
        for (double& x : out)
            x *= 0.3 / peak;
        return out;
    }();
    return signal;
}

template <typename Core>
void forward(Core& core, int lastLane)
{
    for (int k = 0; k < lastLane; ++k)
        core.inputs.set(k + 1, core.nodeVoltages[core.outputNodes[k]].get(k));
}

template <typename Core>
void runCore(benchmark::State& state, Core& core, int lastLane)
{
    const std::vector<double>& signal = pluckedGuitar();
    BrevantiLumoOverdriveInputFilter input(5000.0, rate);
    long iterations = 0, samples = 0, histogram[11] = {};
    int worst = 0;
    std::size_t n = 0;
    const long before = allocationsSoFar();
    for (auto _ : state)
    {
        forward(core, lastLane);
        core.process(input.process(signal[n]));
        benchmark::DoNotOptimize(core.nodeVoltages[8]);
        const int count = core.getLastIterationCount();
        iterations += count;
        worst = std::max(worst, count);
        ++histogram[std::min(count, 10)];
        ++samples;
        if (++n == signal.size())
            n = 0;
    }
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(allocationsSoFar() - before), benchmark::Counter::kAvgIterations);
    state.counters["meanIterations"] = static_cast<double>(iterations) / static_cast<double>(samples);
    state.counters["worstIterations"] = worst;
    for (int i = 1; i <= 10; ++i)
        state.counters[i < 10 ? "it" + std::to_string(i) : std::string("it10+")] =
            static_cast<double>(histogram[i]) / static_cast<double>(samples);
}

// Argument wide: 1 for the cores' AVX2 build (skipped without AVX2), 0 for the baseline build;
// predictor: the order of the sample's initial iterate (1 linear, 2 quadratic as the amplifier
// runs the cores).
template <typename Core>
bool chooseBuild(benchmark::State& state, Core& core)
{
    const bool wide = state.range(0) != 0;
    if (core.setWideInstructions(wide) != wide)
    {
        state.SkipWithError("this processor has no AVX2");
        return false;
    }
    return true;
}

void BM_LeadCorePerSample(benchmark::State& state)
{
    auto core = std::make_unique<LeadCore>(vectorizedTriodeModelDualLeadA, vectorizedTriodeModelDualLeadB, rate);
    setUpLeadCore(*core);
    core->predictorOrder = static_cast<int>(state.range(1));
    if (chooseBuild(state, *core))
        runCore(state, *core, 3);
}
BENCHMARK(BM_LeadCorePerSample)
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({0, 1})
    ->Args({0, 2})
    ->ArgNames({"wide", "predictor"})
    ->Iterations(static_cast<benchmark::IterationCount>(2 * rate));

void BM_CrunchCorePerSample(benchmark::State& state)
{
    auto core = std::make_unique<CrunchCore>(vectorizedTriodeModelDualCrunchA, vectorizedTriodeModelDualCrunchB, rate);
    setUpCrunchCore(*core);
    core->predictorOrder = static_cast<int>(state.range(1));
    if (chooseBuild(state, *core))
        runCore(state, *core, 2);
}
BENCHMARK(BM_CrunchCorePerSample)
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({0, 1})
    ->Args({0, 2})
    ->ArgNames({"wide", "predictor"})
    ->Iterations(static_cast<benchmark::IterationCount>(2 * rate));

/** Where the iterations beyond the first come from, over the plucked signal with the amplifier's
    quadratic start (wide build where there is one). Per lane k, "lane<k>" is the share of samples in
    which that lane's first step missed the tolerance (so the lane alone would have needed another
    iteration); "only<k>" the share in which it was the only such lane. "attack", "body" and "tail"
    are the extra iterations per sample (beyond one) in the first 5 ms, 5 to 50 ms and the rest of
    each note; "resolved" the share of samples solved a second time beyond the knee. "step<b>" is the
    share of samples that took a second step with the first step's largest component (any lane, any
    node) in bin b (1 to 1.5, 1.5 to 2, 2 to 3, 3 to 5, 5 to 10 and above 10 mV), "contraction<b>" the
    largest ratio of the second step's largest component to the square of the first's in that bin
    (the constant of the quadratic convergence, per volt). "node<j>" is the share of samples in which
    node j's first step missed the tolerance in some lane. Not a timing. */
template <typename Core>
void runLaneAnalysis(benchmark::State& state, Core& core, int lastLane)
{
    core.setWideInstructions(true);
    core.predictorOrder = 2;
    const std::vector<double>& signal = pluckedGuitar();
    const int noteLength = static_cast<int>(0.25 * rate), attack = static_cast<int>(0.005 * rate),
              body = static_cast<int>(0.05 * rate);
    BrevantiLumoOverdriveInputFilter input(5000.0, rate);
    const double tol = static_cast<double>(core.tolerance);
    long samples = 0, missed[4] = {}, only[4] = {}, resolved = 0, nodeMissed[10] = {};
    long phaseSamples[3] = {}, phaseExtra[3] = {};
    long d1bins[6] = {};
    double ratioMax[6] = {};
    std::size_t n = 0;
    for (auto _ : state)
    {
        int firstSteps = 0, seen = 0;
        double stepSize[2] = {};
        bool missedLane[4] = {};
        bool missedNode[10] = {};
        auto observer = [&](const auto& it) {
            if (it.attempt == 0 && it.indexInAttempt <= 1 && firstSteps <= 1)
            {
                double m = 0;
                for (int lane = 0; lane <= lastLane; ++lane)
                    for (const auto& d : it.step)
                        m = std::max(m, std::fabs(d.get(lane)));
                stepSize[it.indexInAttempt] = m;
                seen = it.indexInAttempt + 1;
            }
            if (it.attempt != 0 || it.indexInAttempt != 0)
                return;
            if (++firstSteps > 1)
                return;
            for (int lane = 0; lane <= lastLane; ++lane)
                for (int node = 0; node < 10; ++node)
                    if (!(std::fabs(it.step[node].get(lane)) <= tol))
                        missedLane[lane] = missedNode[node] = true;
        };
        forward(core, lastLane);
        core.process(input.process(signal[n]), observer);
        benchmark::DoNotOptimize(core.nodeVoltages[8]);
        if (seen == 2)
        {
            const double d1 = stepSize[0];
            const int bin = d1 < 1.5e-3 ? 0 : d1 < 2e-3 ? 1 : d1 < 3e-3 ? 2 : d1 < 5e-3 ? 3 : d1 < 1e-2 ? 4 : 5;
            ++d1bins[bin];
            ratioMax[bin] = std::max(ratioMax[bin], stepSize[1] / (d1 * d1));
        }
        int count = 0;
        for (int lane = 0; lane <= lastLane; ++lane)
            if (missedLane[lane])
            {
                ++missed[lane];
                ++count;
            }
        if (count == 1)
            for (int lane = 0; lane <= lastLane; ++lane)
                only[lane] += missedLane[lane] ? 1 : 0;
        for (int node = 0; node < 10; ++node)
            nodeMissed[node] += missedNode[node] ? 1 : 0;
        resolved += firstSteps > 1 ? 1 : 0;
        const int position = static_cast<int>(n) % noteLength;
        const int phase = position < attack ? 0 : (position < body ? 1 : 2);
        ++phaseSamples[phase];
        phaseExtra[phase] += core.getLastIterationCount() - 1;
        ++samples;
        if (++n == signal.size())
            n = 0;
    }
    const auto share = [&](long x) { return static_cast<double>(x) / static_cast<double>(samples); };
    for (int lane = 0; lane <= lastLane; ++lane)
    {
        state.counters["lane" + std::to_string(lane)] = share(missed[lane]);
        state.counters["only" + std::to_string(lane)] = share(only[lane]);
    }
    for (int node = 0; node < 10; ++node)
        state.counters["node" + std::to_string(node)] = share(nodeMissed[node]);
    state.counters["resolved"] = share(resolved);
    for (int b = 0; b < 6; ++b)
    {
        state.counters["step" + std::to_string(b)] = share(d1bins[b]);
        state.counters["contraction" + std::to_string(b)] = ratioMax[b];
    }
    const char* names[3] = {"attack", "body", "tail"};
    for (int phase = 0; phase < 3; ++phase)
        state.counters[names[phase]] =
            phaseSamples[phase] > 0 ? static_cast<double>(phaseExtra[phase]) / static_cast<double>(phaseSamples[phase])
                                    : 0.0;
}

void BM_LeadCoreLaneAnalysis(benchmark::State& state)
{
    auto core = std::make_unique<LeadCore>(vectorizedTriodeModelDualLeadA, vectorizedTriodeModelDualLeadB, rate);
    setUpLeadCore(*core);
    runLaneAnalysis(state, *core, 3);
}
BENCHMARK(BM_LeadCoreLaneAnalysis)->Iterations(static_cast<benchmark::IterationCount>(2 * rate));

void BM_CrunchCoreLaneAnalysis(benchmark::State& state)
{
    auto core = std::make_unique<CrunchCore>(vectorizedTriodeModelDualCrunchA, vectorizedTriodeModelDualCrunchB, rate);
    setUpCrunchCore(*core);
    runLaneAnalysis(state, *core, 2);
}
BENCHMARK(BM_CrunchCoreLaneAnalysis)->Iterations(static_cast<benchmark::IterationCount>(2 * rate));

/** One Newton iteration's worth of the core at idle: the floor of a sample's cost. */
void BM_LeadCoreSilencePerSample(benchmark::State& state)
{
    auto core = std::make_unique<LeadCore>(vectorizedTriodeModelDualLeadA, vectorizedTriodeModelDualLeadB, rate);
    setUpLeadCore(*core);
    if (!chooseBuild(state, *core))
        return;
    for (auto _ : state)
    {
        forward(*core, 3);
        core->process(0.0);
        benchmark::DoNotOptimize(core->nodeVoltages[8]);
    }
}
BENCHMARK(BM_LeadCoreSilencePerSample)->Arg(1)->Arg(0)->ArgName("wide");

/** The cost of one iteration where each waits for the one before, as the iterations of a sample
    do: from idle with a tolerance no step meets, so every sample runs the whole schedule (1151
    iterations). "perIteration" is the time of one iteration; unlike the per-sample figures it
    does not depend on how many iterations the signal needs. */
template <typename Core>
void runIterationChain(benchmark::State& state, Core& core, int lastLane)
{
    if (!chooseBuild(state, core))
        return;
    core.tolerance = -1.0f;
    long iterations = 0;
    for (auto _ : state)
    {
        forward(core, lastLane);
        core.process(0.0);
        benchmark::DoNotOptimize(core.nodeVoltages[8]);
        iterations += core.getLastIterationCount();
    }
    state.counters["perIteration"] =
        benchmark::Counter(static_cast<double>(iterations), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LeadCoreIterationChain(benchmark::State& state)
{
    auto core = std::make_unique<LeadCore>(vectorizedTriodeModelDualLeadA, vectorizedTriodeModelDualLeadB, rate);
    setUpLeadCore(*core);
    runIterationChain(state, *core, 3);
}
BENCHMARK(BM_LeadCoreIterationChain)->Arg(1)->Arg(0)->ArgName("wide");

void BM_CrunchCoreIterationChain(benchmark::State& state)
{
    auto core = std::make_unique<CrunchCore>(vectorizedTriodeModelDualCrunchA, vectorizedTriodeModelDualCrunchB, rate);
    setUpCrunchCore(*core);
    runIterationChain(state, *core, 2);
}
BENCHMARK(BM_CrunchCoreIterationChain)->Arg(1)->Arg(0)->ArgName("wide");

/** The tone stack's closed form alone, cycling a control as automation would. */
void BM_TonestackClosedForm(benchmark::State& state)
{
    double a[6], b[6];
    int i = 0;
    for (auto _ : state)
    {
        const float v = static_cast<float>(i++ % 1000) / 999.0f;
        BrevantiLumoOverdriveTonestack::computeCoefficients(
            BrevantiLumoOverdriveTonestack::resistancesFor(v, 0.5f, 1.0f - v, 0.3f, 500.0), a, b);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_TonestackClosedForm);

/** The whole recomputation of setParameter: closed form, bilinear transform, listeners. */
void BM_TonestackSetParameter(benchmark::State& state)
{
    BrevantiLumoOverdriveTonestack tonestack(500.0, rate);
    int i = 0;
    const long before = allocationsSoFar();
    for (auto _ : state)
    {
        tonestack.setParameter(i & 3, static_cast<float>(i % 1000) / 999.0f, true);
        ++i;
        benchmark::DoNotOptimize(tonestack.digitalDenominator);
    }
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(allocationsSoFar() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TonestackSetParameter);

} // namespace
