// Cost of factorised filters: the cascade per sample (order 10 in double, order 4 in float, with
// the direct form for comparison) and the re-factorisation that a coefficient change triggers on
// the audio thread, typical and worst case.

#include "tavrel_dsp/factorizer/FilterFactorizerWrapper.h"
#include "tavrel_dsp/filters/IIRFilter.h"
#include "tavrel_dsp/filters/SpeakerResonanceFilter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

namespace
{

using Complex = std::complex<double>;
using Roots = std::vector<Complex>;

std::vector<double> expand(Roots const& roots, double gain)
{
    std::vector<Complex> p{gain};
    for (auto const& r : roots)
    {
        std::vector<Complex> next(p.size() + 1, 0.0);
        for (size_t k = 0; k < p.size(); ++k)
        {
            next[k + 1] += p[k];
            next[k] -= r * p[k];
        }
        p = next;
    }
    std::vector<double> real;
    for (auto const& c : p)
        real.push_back(c.real());
    return real;
}

template <typename T, int N>
class Prototype : public Tavrel::IIRFilter<T, N>
{
public:
    explicit Prototype(float rate) : Tavrel::IIRFilter<T, N>(rate) {}

    void set(std::vector<double> const& numerator, std::vector<double> const& denominator)
    {
        for (int k = 0; k <= N; ++k)
        {
            this->analogNumerator[k] = k < (int)numerator.size() ? (T)numerator[(size_t)k] : T(0);
            this->analogDenominator[k] = k < (int)denominator.size() ? (T)denominator[(size_t)k] : T(0);
        }
        this->updateDigitalCoefficients();
    }
};

using Wrapper10 = Tavrel::FilterFactorizerWrapper<double, Prototype<double, 10>, 10>;

/** A power-stage-like order-10 filter: zeros at DC and near-cancelling low poles, resonances and
    a high-frequency roll-off. `shift` moves a few roots as a knob would. */
void powerStage(double shift, std::vector<double>& numerator, std::vector<double>& denominator)
{
    double const w = 2.0 * M_PI;
    Roots const zeros{0.0, 0.0, -w * 0.5, Complex(-w * 900, w * 1500), Complex(-w * 900, -w * 1500), -w * 6000};
    Roots const poles{-w * 0.05 - shift,
                      -w * 0.5002,
                      -w * 3.0,
                      Complex(-w * 80 - shift, w * 60),
                      Complex(-w * 80 - shift, -w * 60),
                      -w * 700 - 10 * shift,
                      Complex(-w * 2500, w * 3000),
                      Complex(-w * 2500, -w * 3000),
                      -w * 11000,
                      -w * 16000};
    numerator = expand(zeros, 2.0);
    denominator = expand(poles, 1.0);
}

std::unique_ptr<Wrapper10> makePowerStage(Tavrel::FilterFactorizerPolicies::CrossfadePolicy::Value fade)
{
    std::vector<double> b, a;
    powerStage(0.0, b, a);
    auto prototype = std::make_unique<Prototype<double, 10>>(44100.0f);
    prototype->set(b, a);
    return std::make_unique<Wrapper10>(std::move(prototype), Wrapper10::RootsAssociationPolicy::FF,
                                       Wrapper10::RootsSortingPolicy::Ascending,
                                       Wrapper10::FilterMemoryResetPolicy::Inherit, fade, 2.0, false);
}

std::vector<double> noise(size_t count)
{
    std::mt19937 random(1);
    std::normal_distribution<double> gauss(0.0, 0.25);
    std::vector<double> x(count);
    for (auto& v : x)
        v = gauss(random);
    return x;
}

//==================================================================================================
// Per-sample cost of the cascade

void BM_CascadeOrder10Block(benchmark::State& state)
{
    auto wrapper = makePowerStage(Wrapper10::CrossfadePolicy::Never);
    int const blockSize = (int)state.range(0);
    std::vector<double> const input = noise((size_t)blockSize);
    std::vector<double> output((size_t)blockSize);
    for (auto _ : state)
    {
        wrapper->process(input.data(), output.data(), blockSize);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
    state.counters["sections"] = wrapper->getNumActiveSections();
}
BENCHMARK(BM_CascadeOrder10Block)->Arg(64)->Arg(512);

void BM_CascadeOrder10PerSampleCall(benchmark::State& state)
{
    auto wrapper = makePowerStage(Wrapper10::CrossfadePolicy::Never);
    std::vector<double> const input = noise(512);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(wrapper->process(input[i]));
        i = (i + 1) & 511;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CascadeOrder10PerSampleCall);

void BM_CascadeOrder10Crossfading(benchmark::State& state)
{
    // Both cascades run while a crossfade lasts; the crossfade is restarted whenever it ends.
    auto wrapper = makePowerStage(Wrapper10::CrossfadePolicy::Curved);
    wrapper->setCrossfadeTime(1.0e6f);
    std::vector<double> b, a;
    powerStage(10.0, b, a);
    wrapper->getFilter().set(b, a);
    wrapper->updateCoefficients();
    std::vector<double> const input = noise(512);
    std::vector<double> output(512);
    for (auto _ : state)
    {
        wrapper->process(input.data(), output.data(), 512);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_CascadeOrder10Crossfading);

void BM_DirectFormOrder10(benchmark::State& state)
{
    // The same transfer function in one TDF-II filter, for comparison (numerically poor at this
    // order, which is why the amplifier runs it factorised).
    std::vector<double> b, a;
    powerStage(0.0, b, a);
    Prototype<double, 10> direct(44100.0f);
    direct.set(b, a);
    std::vector<double> input = noise(512);
    std::vector<double> output(512);
    for (auto _ : state)
    {
        direct.process(input.data(), output.data(), 512);
        direct.resetMemory();
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_DirectFormOrder10);

void BM_CascadeOrder4Float(benchmark::State& state)
{
    using W = Tavrel::FilterFactorizerWrapper<float, Tavrel::IIRFilter<float, 4>, 4>;
    W wrapper(std::make_unique<Tavrel::SpeakerResonanceFilter<float>>(48000.0f), W::RootsAssociationPolicy::FF,
              W::RootsSortingPolicy::Ascending, W::FilterMemoryResetPolicy::Inherit, W::CrossfadePolicy::Linear,
              1000.0f, false);
    std::vector<double> const source = noise(512);
    std::vector<float> const input(source.begin(), source.end());
    std::vector<float> output(512);
    for (auto _ : state)
    {
        wrapper.process(input.data(), output.data(), 512);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_CascadeOrder4Float);

//==================================================================================================
// Re-factorisation: a hand-over followed by a one-sample processing call, which re-factorises
// (two root searches, sorting, association, section rebuild, gain normalisation, bilinear
// transforms and memory transfer) and runs one sample.

void BM_RefactorizeKnobMove(benchmark::State& state)
{
    // Typical: a knob nudges a few roots; the cascade switches at once.
    auto wrapper = makePowerStage(Wrapper10::CrossfadePolicy::Never);
    std::vector<double> b0, a0, b1, a1;
    powerStage(0.0, b0, a0);
    powerStage(0.3, b1, a1);
    bool flip = false;
    for (auto _ : state)
    {
        flip = !flip;
        wrapper->getFilter().set(flip ? b1 : b0, flip ? a1 : a0);
        wrapper->updateCoefficients();
        benchmark::DoNotOptimize(wrapper->process(0.1));
    }
}
BENCHMARK(BM_RefactorizeKnobMove);

void BM_RefactorizeRegrouping(benchmark::State& state)
{
    // A complex pair turning into two real poles and back: memory split and merge each time.
    auto wrapper = makePowerStage(Wrapper10::CrossfadePolicy::Never);
    double const w = 2.0 * M_PI;
    Roots const zeros{0.0, 0.0, -w * 0.5, Complex(-w * 900, w * 1500), Complex(-w * 900, -w * 1500), -w * 6000};
    Roots poles{-w * 0.05,
                -w * 0.5002,
                -w * 3.0,
                Complex(-w * 80, w * 2),
                Complex(-w * 80, -w * 2),
                -w * 700,
                Complex(-w * 2500, w * 3000),
                Complex(-w * 2500, -w * 3000),
                -w * 11000,
                -w * 16000};
    std::vector<double> const b = expand(zeros, 2.0);
    std::vector<double> const pair = expand(poles, 1.0);
    poles[3] = -w * 78;
    poles[4] = -w * 82;
    std::vector<double> const reals = expand(poles, 1.0);
    bool flip = false;
    for (auto _ : state)
    {
        flip = !flip;
        wrapper->getFilter().set(b, flip ? reals : pair);
        wrapper->updateCoefficients();
        benchmark::DoNotOptimize(wrapper->process(0.1));
    }
}
BENCHMARK(BM_RefactorizeRegrouping);

void BM_RefactorizeRandomFilters(benchmark::State& state)
{
    // A spread of order-10 filters (repeated roots, which slow the root search down, included):
    // the mean from the benchmark (it includes redesigning the prototype), the slowest filter's
    // re-factorisation alone as the "slowest_filter_us" counter.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> logFrequency(std::log(20.0), std::log(15000.0));
    std::uniform_real_distribution<double> logQ(std::log(0.3), std::log(6.0));
    std::vector<std::vector<double>> numerators, denominators;
    for (int f = 0; f < 64; ++f)
    {
        auto roots = [&](int count) {
            Roots r;
            while ((int)r.size() < count)
            {
                double const m = 2.0 * M_PI * std::exp(logFrequency(random));
                if ((int)r.size() + 2 <= count && random() % 2 == 0)
                {
                    double const q = std::exp(logQ(random));
                    double const re = -m / (2.0 * q);
                    double const im = std::sqrt(std::max(0.0, m * m - re * re));
                    r.emplace_back(re, im);
                    r.emplace_back(re, -im);
                }
                else
                {
                    r.emplace_back(-m, 0.0);
                }
            }
            return r;
        };
        numerators.push_back(expand(roots((int)(random() % 11)), 1.0));
        denominators.push_back(expand(roots(10), 1.0));
    }

    auto wrapper = makePowerStage(Wrapper10::CrossfadePolicy::Never);
    size_t next = 0;
    // Per filter the fastest of its visits (which leaves out preemption and other noise), then
    // the slowest filter.
    std::vector<double> fastest(numerators.size(), 1.0e300);
    for (auto _ : state)
    {
        wrapper->getFilter().set(numerators[next], denominators[next]);
        auto const start = std::chrono::steady_clock::now();
        wrapper->updateCoefficients();
        benchmark::DoNotOptimize(wrapper->process(0.1));
        std::chrono::duration<double, std::micro> const took = std::chrono::steady_clock::now() - start;
        fastest[next] = std::min(fastest[next], took.count());
        next = (next + 1) % numerators.size();
    }
    state.counters["slowest_filter_us"] = *std::max_element(fastest.begin(), fastest.end());
}
BENCHMARK(BM_RefactorizeRandomFilters);

} // namespace
