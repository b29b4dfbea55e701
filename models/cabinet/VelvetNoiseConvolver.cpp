/*
 * Generates a sparse kernel of random ±1 pulses and hands it to the audio thread inside a ready
 * convolver. The layout is computed first, then pulses are placed, normalised and shaped in the
 * writer's kernel vector. publish() loads that vector into the spare convolver before exchanging
 * it, so the reader never meets a half-filled one. A block size change republishes the stored
 * kernel without generating it again.
 */
#include "models/cabinet/VelvetNoiseConvolver.h"

#include <climits>
#include <cmath>
#include <random>

namespace Tavrel
{

namespace
{

// A uniform value in [0, 1) from two consecutive outputs of a 32-bit generator, the first as the
// low word.
double drawUniform(std::mt19937& generator)
{
    // Two statements fix which output becomes the low word; within one expression the order of the
    // two calls would be unspecified and the kernel could differ between compilers.
    double const a = static_cast<double>(generator());
    double const b = static_cast<double>(generator());
    return (a + b * 4294967296.0) / 18446744073709551616.0;
}

} // namespace

VelvetNoiseLayout VelvetNoiseLayout::compute(float sampleRate, int density, float lengthMs) noexcept
{
    VelvetNoiseLayout layout;
    float const samples = std::ceil(lengthMs * sampleRate / 1000.0f);
    // The upper bound is 2^31, the first value that the cast to int below could not hold.
    if (!(samples >= 1.0f) || samples >= 2147483648.0f)
        return layout; // empty (also for NaN)
    layout.length = static_cast<int>(samples);

    // At 44100 Hz and density 16000 the cell is ceil(2.756) = 3 samples, so a 400 ms kernel of
    // 17640 samples gets 5880 pulses. Density 0 divides to infinity and returns with the length
    // already set, which gives a silent kernel of full size.
    float const cell = std::ceil(sampleRate / static_cast<float>(density));
    if (!(cell >= 1.0f) || !std::isfinite(cell))
        return layout; // no density: no pulses
    layout.cellLength = static_cast<double>(cell);
    layout.pulseCount = static_cast<int>(std::trunc(static_cast<double>(layout.length) / layout.cellLength));
    return layout;
}

template <typename T>
VelvetNoiseLayout AbstractVelvetNoiseConvolver<T>::buildKernel(Vector<T>& kernel) const
{
    VelvetNoiseLayout const layout = VelvetNoiseLayout::compute(sampleRate, density, lengthMs);
    int const n = layout.length;
    kernel = Vector<T>(n); // zero-filled
    if (n == 0)
        return layout;

    // Both generators are reseeded on each build and advance by two outputs per pulse, which keeps
    // the kernel repeatable.
    std::mt19937 positions(seed);
    std::mt19937 signs(seed + 1u);
    double const td = layout.cellLength;
    for (int i = 0; i < layout.pulseCount; ++i)
    {
        double const u1 = drawUniform(positions);
        double const u2 = drawUniform(signs);
        // Scaling by td − 1 keeps the rounded place inside its own cell, so pulses cannot collide:
        // with td = 3 and i = 2 it falls on 6, 7 or 8.
        double const place = std::round(u1 * (td - 1.0) + td * static_cast<double>(i));
        int const p = static_cast<int>(place);
        if (p >= 0 && p < n) // always true: the place lies inside cell i, which lies inside the kernel
            kernel[p] = static_cast<T>(2.0 * std::round(u2) - 1.0);
    }

    // The pulses are ±1 here, so the sum equals the pulse count; 5880 pulses end up at about 0.017
    // each. This happens before the envelope, so a decaying kernel sums to less than 100.
    T sum = 0;
    for (int i = 0; i < n; ++i)
        sum += std::fabs(kernel[i]);
    if (sum > T(0)) // a kernel without pulses stays silent
    {
        T const inverse = T(1) / sum;
        for (int i = 0; i < n; ++i)
            kernel[i] *= inverse;
        for (int i = 0; i < n; ++i)
            kernel[i] *= T(100);
    }

    // With 17640 samples and decay 0.23 the time constant is about 4057 samples, which leaves
    // roughly 1.3 % at the end of the kernel.
    float const timeConstant = static_cast<float>(n) * decay;
    if (timeConstant > 0.0f)
        for (int i = 0; i < n; ++i)
            kernel[i] *= static_cast<T>(std::exp(-static_cast<float>(i) / timeConstant));
    return layout;
}

template <typename T>
VelvetNoiseFFTConvolver<T>::VelvetNoiseFFTConvolver() : kernel(FFTConvolverDualBlock::Convolver::diracLength)
{
    // The default-built convolvers hold the unit impulse until the first kernel is built.
    kernel[0] = T(1);
}

template <typename T>
void VelvetNoiseFFTConvolver<T>::publish(int headBlockSize, int tailBlockSize)
{
    FFTConvolverDualBlock& spare = convolvers.getSpare();
    spare.setKernelAndBlockSize(headBlockSize, tailBlockSize, kernel.data, kernel.size);
    convolvers.publishSpare();
}

template <typename T>
void VelvetNoiseFFTConvolver<T>::onParametersUpdate()
{
    layout = this->buildKernel(kernel);
    FFTConvolverDualBlock const& latest = convolvers.getLatestPublished();
    publish(latest.getHeadBlockSize(), latest.getTailBlockSize());
}

template <typename T>
void VelvetNoiseFFTConvolver<T>::setBlockSize(int n)
{
    if (n < 1)
        return;
    // The kernel member still holds the unit impulse if nothing has been built yet, so a block
    // size may be set before the first build.
    publish(n, convolvers.getLatestPublished().getTailBlockSize());
}

template <typename T>
void VelvetNoiseFFTConvolver<T>::resetMemory()
{
    // Acts on the reader's convolver; one that is published but not yet taken is not touched.
    convolvers.get().resetMemory();
}

template class AbstractVelvetNoiseConvolver<float>;
template class VelvetNoiseFFTConvolver<float>;

} // namespace Tavrel
