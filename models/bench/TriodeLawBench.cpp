// Triode and diode laws and the single stages built from them: scalar against four-lane law
// evaluation, a triode stage and the diode clipper per sample, and building the amplifier's three
// triode stages.

#include "models/diodes/DiodeClippingOpAmpStage.h"
#include "models/diodes/PedalDiodeModels.h"
#include "models/tubes/BrevantiLumoOverdriveTriodeModels.h"
#include "models/tubes/TriodeStage.h"
#include "models/tubes/VectorizedTriodeModels.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

using namespace Tavrel;
namespace Models = Tavrel::BrevantiLumoOverdriveTriodeModels;
using Pack = PackedType<double, InstructionSet::AVX>;

// Operating points of four lanes, moved a little on every call so nothing is hoisted.
struct LaneInputs
{
    // Grid, cathode and plate voltage share an index per triode. Lane 3 is the only one with its
    // grid above its cathode (2.5 against 1.8, so +0.7); the others sit at -2.3, -1.2 and -1.3, so
    // both signs of the grid-to-cathode voltage are measured.
    double vg[4] = {-1.2, 0.3, -0.4, 2.5};
    double vk[4] = {1.1, 1.5, 0.9, 1.8};
    double vp[4] = {180.0, 210.0, 150.0, 95.0};
};

// Plate and grid law of four triodes, one at a time, through the scalar interfaces.
void BM_ScalarPlateAndGridLawsFourPoints(benchmark::State& state)
{
    const TriodePlateCurrentModel& plate = Models::tavrelTriodePlateCurrentModel;
    const TriodeGridCurrentModel& grid = Models::quadraticToLinearTriodeGridCurrentModel;
    LaneInputs in;
    double nudge = 0.0;
    for (auto _ : state)
    {
        // A sawtooth: the nudge climbs by 1e-9 per iteration and returns to 0 once it has passed
        // 1e-3, after about a million iterations. The inputs therefore differ from one iteration
        // to the next, yet the operating points never drift more than about a millivolt, however
        // long the run lasts.
        nudge = nudge > 1e-3 ? 0.0 : nudge + 1e-9;
        for (int lane = 0; lane < 4; ++lane)
        {
            double ip, dpg, dpk, dpp, ig, dgg, dgk, dgp;
            grid.calculateGridCurrentAndDerivatives(in.vg[lane] + nudge, in.vk[lane], in.vp[lane], ig, dgg, dgk, dgp);
            plate.calculatePlateCurrentAndDerivatives(in.vg[lane] + nudge, in.vk[lane], in.vp[lane], ip, dpg, dpk, dpp);
            // Each current and derivative is consumed separately; a result nobody reads could let
            // the compiler drop the arithmetic behind it once the calls are inlined.
            benchmark::DoNotOptimize(ip);
            benchmark::DoNotOptimize(dpg);
            benchmark::DoNotOptimize(dpk);
            benchmark::DoNotOptimize(dpp);
            benchmark::DoNotOptimize(ig);
            benchmark::DoNotOptimize(dgg);
            benchmark::DoNotOptimize(dgk);
            benchmark::DoNotOptimize(dgp);
        }
    }
    // Counts triodes, not iterations, so the item rate compares directly with the four-lane
    // benchmark, which also counts four per iteration.
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_ScalarPlateAndGridLawsFourPoints);

// One four-lane plate and grid evaluation: the same four triodes in one call each.
void BM_FourLanePlateAndGridLaws(benchmark::State& state)
{
    const VectorizedTriodePlateCurrentModel<double, InstructionSet::AVX>& plate =
        Models::quadVectorizedTavrelTriodePlateCurrentModelHiGain;
    const VectorizedTriodeGridCurrentModel<double, InstructionSet::AVX>& grid =
        Models::quadVectorizedQuadraticToLinearTriodeGridCurrentModel;
    LaneInputs in;
    // Loaded once, outside the timed loop, so the loop measures the laws without these loads. Only
    // the grid voltage changes afterwards.
    const Pack vg0 = Pack::load(in.vg), vk = Pack::load(in.vk), vp = Pack::load(in.vp);
    double nudge = 0.0;
    for (auto _ : state)
    {
        nudge = nudge > 1e-3 ? 0.0 : nudge + 1e-9;
        // The same nudge goes to all four lanes, as in the scalar loop, so both benchmarks walk
        // through the same grid voltages.
        const Pack vg = vg0 + nudge;
        Pack ip, dpg, dpk, dpp, ig, dgg, dgk, dgp;
        grid.calculateGridCurrentAndDerivatives(vg, vk, vp, ig, dgg, dgk, dgp);
        plate.calculatePlateCurrentAndDerivatives(vg, vk, vp, ip, dpg, dpk, dpp);
        benchmark::DoNotOptimize(ip);
        benchmark::DoNotOptimize(dpg);
        benchmark::DoNotOptimize(dpk);
        benchmark::DoNotOptimize(dpp);
        benchmark::DoNotOptimize(ig);
        benchmark::DoNotOptimize(dgg);
        benchmark::DoNotOptimize(dgk);
        benchmark::DoNotOptimize(dgp);
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_FourLanePlateAndGridLaws);

// Two decaying partials, 110 and 330 Hz. Their weights 0.6 and 0.4 add up to 1 and the envelope
// never exceeds 1, so no sample goes beyond the given peak.
std::vector<double> guitarLikeSignal(int count, double sampleRate, double peak)
{
    std::vector<double> x(static_cast<size_t>(count));
    for (int n = 0; n < count; ++n)
    {
        const double t = n / sampleRate;
        // The fmod restarts the envelope every half second, like a new pluck; just before that it
        // has fallen to exp(-1.5), about 0.22 of the peak.
        x[static_cast<size_t>(n)] = peak * std::exp(-3.0 * std::fmod(t, 0.5))
                                    * (0.6 * std::sin(2.0 * 3.141592653589793 * 110.0 * t)
                                       + 0.4 * std::sin(2.0 * 3.141592653589793 * 330.0 * t));
    }
    return x;
}

// A triode stage per sample (the driver stage, plate output), in blocks of 512.
void BM_TriodeStagePerSample(benchmark::State& state)
{
    UnbypassedCathodeTriodeStage stage(Models::compositeModel, {355, 1000, 220000, 2200, 1e6, 1e12, 0, 2.2e-8, 0},
                                       BaseUnbypassedCathodeTriodeStage::OutputNode::Plate, 176400.0);
    // 512 samples at 176400 Hz last 2.9 ms, about a third of a 110 Hz cycle. The block is replayed
    // unchanged, so the input jumps from about 3.5 back to 0 at each iteration's start.
    const auto input = guitarLikeSignal(512, 176400.0, 8.0);
    std::vector<double> output(512);
    for (auto _ : state)
    {
        stage.process(input.data(), output.data(), 512);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_TriodeStagePerSample);

// The diode clipper per sample at two drive settings, oversampled rate.
void BM_DiodeClipperPerSample(benchmark::State& state)
{
    // The benchmark argument, 51000 or 551000, is the only value that differs between the two
    // runs.
    DiodeClippingOpAmpStage clipper(TS7DiodeModels::shockleyModel, static_cast<double>(state.range(0)), 4700.0, 47e-9,
                                    51e-12, 176400.0);
    const auto input = guitarLikeSignal(4096, 176400.0, 0.5);
    size_t n = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(clipper.process(input[n]));
        // The mask wraps the index without a division: 4095 + 1 = 4096, and 4096 & 4095 = 0. It
        // works only for a power of two and must stay one less than the input length above.
        n = (n + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DiodeClipperPerSample)->Arg(51000)->Arg(551000);

// Building the amplifier's three triode stages (idle points, sweeps and curves).
void BM_BuildAmplifierTriodeStages(benchmark::State& state)
{
    using Node = BaseUnbypassedCathodeTriodeStage::OutputNode;
    // The stages are local to the loop body, so each iteration builds all three afresh and the
    // time includes destroying them.
    for (auto _ : state)
    {
        UnbypassedCathodeTriodeStage bleed(Models::compositeModel, {330, 1000, 100000, 2200, 2.5e6, 1e12, 0, 2.2e-8, 0},
                                           Node::Plate, 44100.0);
        UnbypassedCathodeTriodeStage preampOutput(Models::compositeModel,
                                                  {355, 40000, 220000, 10000, 9.99e8, 1e12, 0, 1.15e-6, 2.2e-9},
                                                  Node::Cathode, 44100.0);
        UnbypassedCathodeTriodeStage driver(Models::compositeModel, {355, 1000, 220000, 2200, 1e6, 1e12, 0, 2.2e-8, 0},
                                            Node::Plate, 44100.0);
        benchmark::DoNotOptimize(bleed.getTransferCurve().getCount());
        benchmark::DoNotOptimize(preampOutput.getTransferCurve().getCount());
        benchmark::DoNotOptimize(driver.getTransferCurve().getCount());
    }
}
BENCHMARK(BM_BuildAmplifierTriodeStages)->Unit(benchmark::kMillisecond);

} // namespace
