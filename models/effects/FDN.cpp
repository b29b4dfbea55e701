#include "models/effects/FDN.h"

#include <algorithm>

namespace Tavrel
{

namespace
{

constexpr float allPassRate = 44100.0f;

/** A time that rounds up to exactly one sample at the rate. */
double oneSampleMs(float rate)
{
    return 0.5 * 1000.0 / static_cast<double>(rate);
}

double lowPassFor(double hz, float rate)
{
    double const w = hz * (2.0 * FDN<double>::pi / static_cast<double>(rate));
    return w / (w + 1.0);
}

double dcBlockerFor(double hz, float rate)
{
    return 1.0 / (hz * (2.0 * FDN<double>::pi / static_cast<double>(rate)) + 1.0);
}

} // namespace

template <typename T>
FDN<T>::FDN(int numLines, float rate)
    : N(std::max(numLines, 1)),
      hadamardMatrix(MatrixMath::Generators::hadamard<T>(N, true)),
      feedbackMatrix(N, N),
      lines(new std::unique_ptr<DelayLine<T>>[static_cast<std::size_t>(N)]),
      allPasses(new std::unique_ptr<AllPassFilter<T>>[static_cast<std::size_t>(N)]),
      lineLengths(new NominalDelayLength[static_cast<std::size_t>(N)]),
      outputs(new T[2 * static_cast<std::size_t>(N)]())
{
    copyFeedback(0.25);
    for (int i = 0; i < N; ++i)
    {
        lines[i].reset(new DelayLine<T>(rate, 2, 1));
        lineLengths[i].take(*lines[i]);
        allPasses[i].reset(new AllPassFilter<T>(oneSampleMs(allPassRate), 0.5, allPassRate));
    }
    lowPassCoefficient = lowPassFor(24000.0, 44100.0f);
    lowPassComplement = 1.0 - lowPassCoefficient;
    lowPassRate = 44100.0f;
    dcCoefficient = dcBlockerFor(1.0, 44100.0f);
    dcRate = 44100.0f;
    setSampleRate(rate);
}

template <typename T>
void FDN<T>::copyFeedback(double gain)
{
    // The generator may build a larger matrix than N × N (N neither a power of two nor 12): the
    // network then takes its first N·N elements.
    T const* h = hadamardMatrix.getData();
    T* f = feedbackMatrix.getData();
    for (int i = 0; i < N * N; ++i)
        f[i] = static_cast<T>(gain) * h[i];
}

template <typename T>
void FDN<T>::setRegeneration(double gain)
{
    copyFeedback(gain);
}

template <typename T>
void FDN<T>::setLowPassFrequency(double hz)
{
    lowPassCoefficient = lowPassFor(hz, lowPassRate);
    lowPassComplement = 1.0 - lowPassCoefficient;
}

template <typename T>
void FDN<T>::setDCBlockerFrequency(double hz)
{
    dcCoefficient = dcBlockerFor(hz, dcRate);
}

template <typename T>
void FDN<T>::setSampleRate(float rate)
{
    for (int i = 0; i < N; ++i)
    {
        lineLengths[i].changeRateKeepingMillis(*lines[i], rate);
        allPasses[i]->setSampleRate(rate);
    }

    double const m = lowPassCoefficient < 1.0 ? lowPassCoefficient : 0.999999;
    float const lowCorner = static_cast<float>(m / ((1.0 - m) * 2.0 * pi / static_cast<double>(lowPassRate)));
    lowPassRate = rate;
    setLowPassFrequency(static_cast<double>(lowCorner));

    double const k = dcCoefficient > 0.0 ? dcCoefficient : 0.000001;
    float const dcCorner = static_cast<float>((1.0 - k) / (k * 2.0 * pi / static_cast<double>(dcRate)));
    dcRate = rate;
    setDCBlockerFrequency(static_cast<double>(dcCorner));
}

template <typename T>
void FDN<T>::processLines(T x, T* z)
{
    double const lp = lowPassCoefficient * static_cast<double>(x) + lowPassComplement * lowPassOutput;
    lowPassOutput = lp;
    double const h = dcCoefficient * (dcPreviousOutput + lp - dcPreviousInput);
    dcPreviousOutput = h;
    dcPreviousInput = lp;

    // heads[j] is line j's get(): the sample it outputs next, refreshed as soon as it advances.
    T const* f = feedbackMatrix.getData();
    T* const heads = z + N;
    for (int j = 0; j < N; ++j)
        heads[j] = lines[j]->get();
    for (int i = 0; i < N; ++i)
    {
        T a = static_cast<T>(h);
        for (int j = 0; j < N; ++j)
            a += heads[j] * f[j * N + i];
        T const b = allPasses[i]->process(a);
        z[i] = lines[i]->process(b);
        heads[i] = lines[i]->get();
    }
}

template <typename T>
T FDN<T>::process(T x)
{
    T* const z = outputs.get();
    processLines(x, z);
    T sum = 0;
    for (int i = 0; i < N; ++i)
        sum += z[i];
    return sum / static_cast<T>(N);
}

template <typename T>
void FDN<T>::process(T* input, T* outputLeft, T* outputRight, int n)
{
    T* const z = outputs.get();
    T const half = static_cast<T>(std::max(N / 2, 1));
    for (int s = 0; s < n; ++s)
    {
        processLines(input[s], z);
        T left = 0;
        T right = 0;
        for (int i = 0; i + 1 < N; i += 2)
        {
            left += z[i];
            right += z[i + 1];
        }
        if ((N & 1) != 0)
            left += z[N - 1];
        outputLeft[s] = left / half;
        outputRight[s] = right / half;
    }
}

template <typename T>
void FDN<T>::process(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n)
{
    T* const z = outputs.get();
    T const half = static_cast<T>(std::max(N / 2, 1));
    for (int s = 0; s < n; ++s)
    {
        processLines((inputLeft[s] + inputRight[s]) * static_cast<T>(0.5), z);
        T left = 0;
        T right = 0;
        for (int i = 0; i + 1 < N; i += 2)
        {
            left += z[i];
            right += z[i + 1];
        }
        if ((N & 1) != 0)
            left += z[N - 1];
        outputLeft[s] = left / half;
        outputRight[s] = right / half;
    }
}

template <typename T>
void FDN<T>::resetMemory()
{
    for (int i = 0; i < N; ++i)
    {
        lines[i]->resetMemory();
        allPasses[i]->resetMemory();
        outputs[i] = 0;
        outputs[N + i] = 0;
    }
    lowPassOutput = 0.0;
    dcPreviousInput = 0.0;
    dcPreviousOutput = 0.0;
}

template class FDN<double>;

} // namespace Tavrel
