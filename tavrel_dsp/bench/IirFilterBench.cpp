// Cost of the filter toolkit: transposed direct form II per sample against the order, the
// parameter smoother redesigning on every sample, and the matched second-order section's
// processing and coefficient update.

#include "tavrel_dsp/filters/FilterParameterChangeSmoother.h"
#include "tavrel_dsp/filters/IIRFilter.h"
#include "tavrel_dsp/filters/VicanekFilter.h"
#include "tavrel_dsp/filters/ZTransform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

constexpr double pi = 3.14159265358979323846;

// A stable order-N lowpass: N/2 second-order sections (and one first-order one for odd N) with
// corners spread over the audio band, multiplied out into one polynomial pair.
template <typename T, int N>
class CascadeLowpass : public Tavrel::IIRFilter<T, N>
{
public:
    // Polynomials are held with the constant term first, so index k is the coefficient of s^k. The
    // product is built up in double and narrowed to T only when stored, and both arrays must be
    // filled before updateDigitalCoefficients() runs.
    explicit CascadeLowpass(float rate) : Tavrel::IIRFilter<T, N>(rate)
    {
        std::vector<double> a{1.0}, b{1.0};
        int section = 0;
        // Each pass uses up two orders, and an odd N ends on a pass with one left. N = 5 gives
        // second-order sections at 300 and 600 Hz and a first-order one at 1200 Hz; N = 10 reaches
        // 4800 Hz.
        for (int remaining = N; remaining > 0; remaining -= 2, ++section)
        {
            const double w = 2.0 * pi * 300.0 * std::pow(2.0, section);
            if (remaining == 1)
                a = multiply(a, {1.0, 1.0 / w});
            else
                a = multiply(a, {1.0, 1.0 / (0.8 * w), 1.0 / (w * w)});
        }
        // The numerator stays the constant 1, padded with zeros to the N + 1 terms of the
        // denominator. Each section's constant term is 1 too, so the gain at DC is 1.
        b.resize(a.size(), 0.0);
        for (int k = 0; k <= N; ++k)
        {
            this->analogDenominator[k] = static_cast<T>(a[static_cast<std::size_t>(k)]);
            this->analogNumerator[k] = static_cast<T>(b[static_cast<std::size_t>(k)]);
        }
        this->updateDigitalCoefficients();
    }

private:
    static std::vector<double> multiply(const std::vector<double>& p, const std::vector<double>& q)
    {
        // Multiplying polynomials adds their degrees, so sizes 3 and 3 give 5 terms. Neither input
        // may be empty, or the unsigned size would come out wrong.
        std::vector<double> r(p.size() + q.size() - 1, 0.0);
        for (std::size_t i = 0; i < p.size(); ++i)
            for (std::size_t j = 0; j < q.size(); ++j)
                r[i + j] += p[i] * q[j];
        return r;
    }
};

// Two sines with steps in radians per sample, about 91 Hz and 2.2 kHz at 44.1 kHz. The sum stays
// within 1.25 in magnitude.
std::vector<double> testSignal(std::size_t n)
{
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = std::sin(0.013 * static_cast<double>(i)) + 0.25 * std::sin(0.31 * static_cast<double>(i));
    return x;
}

template <typename T, int N>
void tdfiiPerSample(benchmark::State& state)
{
    CascadeLowpass<T, N> filter(44100.0f);
    const std::vector<double> source = testSignal(4096);
    std::vector<T> input(source.begin(), source.end());
    std::size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(filter.process(input[i]));
        // The mask wraps the index without a division and works only because the signal length,
        // 4096, is a power of two.
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["order"] = N;
}

template <typename T, int N>
void tdfiiBlock(benchmark::State& state)
{
    CascadeLowpass<T, N> filter(44100.0f);
    const std::vector<double> source = testSignal(512);
    std::vector<T> buffer(source.begin(), source.end());
    for (auto _ : state)
    {
        filter.process(buffer.data(), buffer.data(), 512);
        benchmark::ClobberMemory();
        // The reset is inside the timed loop, so its cost is spread over the 512 samples of the
        // block.
        filter.resetMemory();
    }
    // Items are samples, as in tdfiiPerSample, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * 512);
    state.counters["order"] = N;
}

BENCHMARK_TEMPLATE(tdfiiPerSample, double, 1);
BENCHMARK_TEMPLATE(tdfiiPerSample, double, 2);
BENCHMARK_TEMPLATE(tdfiiPerSample, double, 4);
BENCHMARK_TEMPLATE(tdfiiPerSample, double, 5);
BENCHMARK_TEMPLATE(tdfiiPerSample, double, 10);
BENCHMARK_TEMPLATE(tdfiiPerSample, float, 4);
BENCHMARK_TEMPLATE(tdfiiBlock, double, 2);
BENCHMARK_TEMPLATE(tdfiiBlock, double, 5);
BENCHMARK_TEMPLATE(tdfiiBlock, double, 10);

template <typename T, int N>
void bilinearTransform(benchmark::State& state)
{
    // An order-N polynomial has N + 1 coefficients, while the transform is passed the order N
    // itself.
    T as[N + 1], bs[N + 1], az[N + 1], bz[N + 1];
    for (int k = 0; k <= N; ++k)
    {
        as[k] = static_cast<T>(1.0 / (k + 1));
        bs[k] = static_cast<T>(0.5 / (k + 1));
    }
    for (auto _ : state)
    {
        Tavrel::ZTransform::transform<T>(44100.0f, as, bs, az, bz, N);
        benchmark::DoNotOptimize(az);
        benchmark::DoNotOptimize(bz);
    }
}

BENCHMARK_TEMPLATE(bilinearTransform, double, 2);
BENCHMARK_TEMPLATE(bilinearTransform, double, 4);
BENCHMARK_TEMPLATE(bilinearTransform, double, 10);

// An order-4, three-knob tone circuit like a pedal's, redesigned from its knobs in closed form.
class ToneCircuit : public Tavrel::ParametricIIRFilter<double, 4, 3>
{
public:
    // The redesign runs once here so that the coefficients exist before the first sample. Inside
    // the constructor the virtual call resolves to this class's own override.
    explicit ToneCircuit(float rate) : Tavrel::ParametricIIRFilter<double, 4, 3>(rate) { onParameterValueChange(); }

    void onParameterValueChange() override
    {
        // For knob values from 0 to 1 the first corner runs from 200 to 2200 Hz, the second from
        // 1000 to 9000 Hz, and the level from 0.1 to 1.1.
        const double w1 = 2.0 * pi * (200.0 + 2000.0 * parameters[0]);
        const double w2 = 2.0 * pi * (1000.0 + 8000.0 * parameters[1]);
        const double level = 0.1 + parameters[2];
        const double a1[3] = {1.0, 1.0 / (0.7 * w1), 1.0 / (w1 * w1)};
        const double a2[3] = {1.0, 1.0 / (0.7 * w2), 1.0 / (w2 * w2)};
        // The product below accumulates with +=, so without this clearing each redesign would add
        // to the previous one.
        for (double& c : analogDenominator)
            c = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                analogDenominator[i + j] += a1[i] * a2[j];
        // The numerator is the finished denominator scaled by level, with only the s^2 term
        // halved. The gain is therefore level at DC and at very high frequencies and differs in
        // between; with no term changed it would be flat.
        for (int k = 0; k <= 4; ++k)
            analogNumerator[k] = level * analogDenominator[k] * (k == 2 ? 0.5 : 1.0);
        updateDigitalCoefficients();
    }
};

// The worst case of the smoother: a glide that never ends, so every sample redesigns.
void smootherRedesigningEverySample(benchmark::State& state)
{
    Tavrel::FilterParameterChangeSmoother<double, ToneCircuit> smoother(std::make_unique<ToneCircuit>(44100.0f), 0.0f,
                                                                        0.01f);
    const std::vector<double> input = testSignal(4096);
    std::size_t i = 0;
    float target = 1.0f;
    for (auto _ : state)
    {
        // The target flips between 0 and 1 every 256 samples, starting with 0 on the first. The
        // index wraps at 4096, a multiple of 256, so the spacing holds across the wrap.
        if ((i & 255) == 0)
        {
            target = 1.0f - target; // keep a glide running
            for (int p = 0; p < 3; ++p)
                smoother.setTarget(p, target);
        }
        benchmark::DoNotOptimize(smoother.process(input[i]));
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}

// No target is set here, so this is the smoother's per-sample cost without knob moves, the
// baseline for the benchmark above.
void smootherIdle(benchmark::State& state)
{
    Tavrel::FilterParameterChangeSmoother<double, ToneCircuit> smoother(std::make_unique<ToneCircuit>(44100.0f), 0.001f,
                                                                        0.01f);
    const std::vector<double> input = testSignal(4096);
    std::size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(smoother.process(input[i]));
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(smootherRedesigningEverySample);
BENCHMARK(smootherIdle);

template <typename T>
void matchedProcess(benchmark::State& state)
{
    Tavrel::VicanekFilter<T> filter;
    // The benchmark argument goes in as the last parameter of initialize(), and the coefficients
    // then stay fixed while samples are timed.
    filter.initialize(48000.0f, 1000.0f, 0.7071f, 2.0f, static_cast<int>(state.range(0)));
    const std::vector<double> source = testSignal(4096);
    std::vector<T> input(source.begin(), source.end());
    std::size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(filter.process(input[i]));
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}

template <typename T>
void matchedUpdateCoefficients(benchmark::State& state)
{
    Tavrel::VicanekFilter<T> filter;
    filter.initialize(48000.0f, 1000.0f, 0.7071f, 2.0f, static_cast<int>(state.range(0)));
    float frequency = 100.0f;
    for (auto _ : state)
    {
        // The frequency is written straight to the member, so updateCoefficients() has to follow
        // for the change to take effect.
        filter.frequency = frequency;
        filter.updateCoefficients();
        benchmark::DoNotOptimize(filter.b0);
        // Steps up by 1% from 100 Hz and starts over once past 15 kHz, a cycle of roughly 500
        // updates, so the mean covers the range rather than one frequency. The highest value stays
        // below 15150 Hz, under the 24 kHz Nyquist limit.
        frequency = frequency > 15000.0f ? 100.0f : frequency * 1.01f;
    }
}

BENCHMARK_TEMPLATE(matchedProcess, double)->Arg(0)->Arg(4);
BENCHMARK_TEMPLATE(matchedProcess, float)->Arg(0);
// DenseRange includes both ends, so this registers nine runs, with arguments 0 to 8.
BENCHMARK_TEMPLATE(matchedUpdateCoefficients, double)->DenseRange(0, 8);
BENCHMARK_TEMPLATE(matchedUpdateCoefficients, float)->Arg(1)->Arg(7);

} // namespace
