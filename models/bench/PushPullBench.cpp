// The push-pull power stage: per sample with the EL34 tables loaded, as the amplifier runs it at
// 4x oversampling of a 44.1 kHz host, and as the amplifier's block pass; the bare pair per sample; and the cost of sweeping the
// curves of one tube type (both tubes) and of building the amplifier's stage without sweeps.

#include "models/amplifier/gen1/BrevantiLumoOverdriveStagePasses.h"
#include "models/tubes/BrevantiLumoOverdriveCurves.h"
#include "models/tubes/ParametricPushPullPentodeStages.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

using namespace Tavrel;
using Curves = BrevantiLumoOverdriveCurves;
using Stages = ParametricPushPullPentodeCoupledStages;

constexpr double rate = 176400.0;

std::vector<double> drive(int count, double peak)
{
    std::vector<double> x(static_cast<size_t>(count));
    for (int n = 0; n < count; ++n)
    {
        const double t = n / rate;
        x[static_cast<size_t>(n)] = peak * std::exp(-3.0 * std::fmod(t, 0.5))
                                    * (0.6 * std::sin(2.0 * 3.141592653589793 * 110.0 * t)
                                       + 0.4 * std::sin(2.0 * 3.141592653589793 * 330.0 * t));
    }
    return x;
}

std::unique_ptr<Stages> amplifierStage()
{
    auto stage =
        std::make_unique<Stages>(Curves::powerStageComponents, PentodeType::EL34, -36.0, -1.06, rate, false, false);
    Curves::get().loadInto(*stage->getPushPullPentodeCoupledStages(PentodeType::EL34));
    stage->refreshIdleState();
    return stage;
}

// The parametric stage per sample, in blocks of 512, at a drive that swings into grid current and
// cut-off (peak given in volts).
void BM_PushPullStagePerSample(benchmark::State& state)
{
    auto stage = amplifierStage();
    const auto input = drive(512, static_cast<double>(state.range(0)));
    std::vector<double> output(512);
    for (auto _ : state)
    {
        stage->process(input.data(), output.data(), 512);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_PushPullStagePerSample)->Arg(5)->Arg(60);

// The amplifier's block pass over the same pair: both curves' lookups over the block, then the
// output filter; wide:1 looks up four samples a step (skipped without AVX2), wide:0 one.
void BM_PushPullStageBlockPass(benchmark::State& state)
{
    namespace Passes = BrevantiLumoOverdriveStagePasses;
    const bool wide = state.range(1) != 0;
    if (wide && !Passes::wideLookupsSupported())
    {
        state.SkipWithError("no AVX2");
        return;
    }
    auto stage = amplifierStage();
    const PushPullPentodeCoupledStages& pair = *stage->getPushPullPentodeCoupledStages(PentodeType::EL34);
    const Passes::PushPullDrives drives = {stage->getBias(), stage->getPushOffset(), stage->getPullOffset(),
                                           stage->getBiasOffset(PentodeType::EL34), stage->getPullGain()};
    Passes::FilterMemory memory{pair.getOutputFilter().getLastInput(), pair.getOutputFilter().getLastOutput()};
    const auto input = drive(512, static_cast<double>(state.range(0)));
    std::vector<double> output(512);
    for (auto _ : state)
    {
        Passes::pushPullStage(*pair.getPushStage().getPlateVoltageCurve(), *pair.getPullStage().getPlateVoltageCurve(),
                              drives, pair.getOutputFilter().getCoefficient(), memory, input.data(), output.data(), 512,
                              wide);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_PushPullStageBlockPass)->ArgNames({"peak", "wide"})->ArgsProduct({{5, 60}, {0, 1}});

// The pair alone, one sample per call.
void BM_PushPullPairPerSample(benchmark::State& state)
{
    auto stage = amplifierStage();
    PushPullPentodeCoupledStages& pair = *stage->getPushPullPentodeCoupledStages(PentodeType::EL34);
    const auto input = drive(4096, 40.0);
    size_t n = 0;
    for (auto _ : state)
    {
        const double x = input[n];
        benchmark::DoNotOptimize(pair.process(x - 36.0, -1.06 * x - 36.0));
        n = (n + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PushPullPairPerSample);

// Sweeping the curves of one tube type: idle points, both sweeps and the curves of both tubes.
void BM_CurveSweepPerTubeType(benchmark::State& state)
{
    const auto type = static_cast<PentodeType::Value>(state.range(0));
    for (auto _ : state)
    {
        Stages stage(Curves::powerStageComponents, type, -36.0, -1.06, 44100.0, true, true);
        benchmark::DoNotOptimize(stage.getPushPullPentodeCoupledStages(type));
    }
}
BENCHMARK(BM_CurveSweepPerTubeType)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

// The amplifier's way: all seven types without sweeps, then the tables loaded into type 0.
void BM_BuildAmplifierPowerStage(benchmark::State& state)
{
    Curves::get();
    for (auto _ : state)
    {
        auto stage = amplifierStage();
        benchmark::DoNotOptimize(stage.get());
    }
}
BENCHMARK(BM_BuildAmplifierPowerStage)->Unit(benchmark::kMillisecond);

} // namespace
