/*
 * Runs a spectral effect over a stream: process() collects hops, and each full hop goes through
 * transformAndProcess(), which windows, transforms, calls the subclass and overlap-adds the
 * result. The sizes set by the constructor or setSampleRate() drive initialize(), which rebuilds
 * transform, buffers and windows together. The input history and the pending output tails live
 * between hops in the overlap-add store. Subclass hooks run around the spectrum step and after
 * configuration changes and resets.
 */
#include "models/transposer/FrequencySpectrumProcessor.h"

#include <cmath>
#include <cstring>

namespace Tavrel
{

// Truncates, then rounds up to a power of two: 96000 gives 2, 132300 gives 4, and anything below
// 88200 gives 1. The upper bound keeps the cast and the doubling within int; quotients beyond it,
// or NaN, give 1.
template <typename T>
int FrequencySpectrumProcessor<T>::rateMultiplierFor(float rate)
{
    float const quotient = rate / 44100.0f;
    int wanted = 1;
    if (quotient >= 2.0f && quotient < 1073741824.0f)
        wanted = static_cast<int>(quotient);
    int m = 1;
    while (m < wanted)
        m <<= 1;
    return m;
}

template <typename T>
FrequencySpectrumProcessor<T>::FrequencySpectrumProcessor(int window, int hop, int pad, float rate) : sampleRate(rate)
{
    rateMultiplier = rateMultiplierFor(rate);
    windowSize = window * rateMultiplier;
    hopSize = hop * rateMultiplier;
    padding = pad * rateMultiplier;
    initialize();
}

template <typename T>
void FrequencySpectrumProcessor<T>::initialize()
{
    // A real transform of N points has N/2 + 1 distinct bins: 1024 points give 513.
    binCount = windowSize * padding / 2 + 1;
    overlapFactor = hopSize > 0 ? windowSize / hopSize : 0;
    transform.initialize(static_cast<unsigned long>(windowSize) * static_cast<unsigned long>(padding));
    converter.setChunkSize(hopSize);
    overlapAdd.resize(windowSize, hopSize, padding);
    windowed = Vector<T>(windowSize * padding);
    analysisWindow = Vector<T>(windowSize);
    synthesisWindow = Vector<T>(windowSize);
    GenericWindowFunctionDesigner::getWindowShrunk(analysisWindow.data, windowSize, static_cast<float>(analysisShrink),
                                                   analysisWindowType, 3.0);
    GenericWindowFunctionDesigner::getWindowShrunk(synthesisWindow.data, windowSize,
                                                   static_cast<float>(synthesisShrink), synthesisWindowType, 3.0);
    inputSpectrum.resizeAndReset(binCount);
    outputSpectrum.resizeAndReset(binCount);
    if (demodulate)
    {
        outputScale = 1.0;
        demodulateWindows();
    }
    else
    {
        outputScale = windowSize > 0 ? 2.0 * hopSize / windowSize : 0.0;
    }
}

// Divides the synthesis window by the summed window products at each hop position, so overlapping
// frames add up to 1. Where two windows both hold 0.5 the sum is 0.5, the synthesis value becomes
// 1, and 0.5·1 + 0.5·1 = 1. The window length should be a multiple of the hop.
template <typename T>
void FrequencySpectrumProcessor<T>::demodulateWindows()
{
    T* const a = analysisWindow.data;
    T* const s = synthesisWindow.data;
    for (int j = 0; j < hopSize; ++j)
    {
        double sum = 0.0;
        for (int q = 0; q < overlapFactor; ++q)
            sum += a[q * hopSize + j] * s[q * hopSize + j];
        // A position that no window covers (all zeros there) stays zero rather than becoming NaN.
        if (sum == 0.0)
            continue;
        for (int q = 0; q < overlapFactor; ++q)
            s[q * hopSize + j] = static_cast<T>(s[q * hopSize + j] / sum);
    }
}

template <typename T>
void FrequencySpectrumProcessor<T>::setSampleRate(float rate)
{
    if (rate == sampleRate)
        return;
    sampleRate = rate;
    int const m = rateMultiplierFor(rate);
    if (m != rateMultiplier)
    {
        // Dividing by the old multiplier recovers the base size, so rateMultiplier may change only
        // after all three: 2048 at multiplier 2 becomes 4096 at 4. Window and padding both scale,
        // so the transform length grows with the square.
        int const w = m * (windowSize / rateMultiplier);
        int const h = m * (hopSize / rateMultiplier);
        int const p = m * (padding / rateMultiplier);
        if (w != windowSize || h != hopSize || p != padding)
        {
            windowSize = w;
            hopSize = h;
            padding = p;
            initialize();
            // Called after initialize(), so the hook finds the new buffers and windows in place.
            onProcessingConfigChange(w, h, p);
        }
        rateMultiplier = m;
    }
    onSampleRateChange(static_cast<double>(rate));
}

template <typename T>
void FrequencySpectrumProcessor<T>::setBlockSize(int blockSize)
{
    onBlockSizeChange(blockSize);
}

template <typename T>
void FrequencySpectrumProcessor<T>::resetMemory()
{
    converter.reset();
    overlapAdd.frame.clear();
    overlapAdd.time.clear();
    overlapAdd.accumulator.clear();
    onMemoryReset();
}

template <typename T>
void FrequencySpectrumProcessor<T>::process(T* in, T* out, int n)
{
    if (n <= 0)
        return;
    // The chunk serves as input and output, which works because the hop is copied into the frame
    // before any result is written.
    converter.process(in, out, n, [this](T* chunk, int h) { transformAndProcess(chunk, chunk, h); });
}

template <typename T>
void FrequencySpectrumProcessor<T>::transformAndProcess(T* hopIn, T* out, int hop)
{
    int const W = windowSize;
    int const H = hop;
    int const points = W * padding;
    // Edits made by this hook enter the frame and so stay in each later window that covers these
    // samples.
    preProcessInput(hopIn, H);

    T* const frame = overlapAdd.frame.data;
    // Slides the history left by one hop; the hop must not exceed the window, or the length turns
    // negative.
    std::memmove(frame, frame + H, sizeof(T) * static_cast<std::size_t>(W - H));
    std::memcpy(frame + (W - H), hopIn, sizeof(T) * static_cast<std::size_t>(H));

    T* const win = windowed.data;
    T const* const a = analysisWindow.data;
    for (int i = 0; i < W; ++i)
        win[i] = frame[i] * a[i];
    for (int i = W; i < points; ++i)
        win[i] = T(0);

    transform.fft(win, inputSpectrum.real, inputSpectrum.imag);
    ComplexVector inView{inputSpectrum.real, inputSpectrum.imag, binCount};
    ComplexVector outView{outputSpectrum.real, outputSpectrum.imag, binCount};
    // The output spectrum is not cleared between hops, so the subclass has to write each bin.
    processFrequencySpectrum(&inView, &outView, binCount);

    T* const time = overlapAdd.time.data;
    transform.ifft(time, outputSpectrum.real, outputSpectrum.imag);
    T const* const s = synthesisWindow.data;
    T const scale = static_cast<T>(outputScale);
    // Only the first W points are kept; what the padding adds beyond them is dropped.
    for (int i = 0; i < W; ++i)
        time[i] = time[i] * scale * s[i];

    T* const acc = overlapAdd.accumulator.data;
    int const tail = W - H;
    // Emits the finished samples, then moves the tails up. With W = 8 and H = 2, acc[0..1] goes
    // out, acc[2..5] moves to the front, acc[4..5] is cleared, and time[2..7] is added over all
    // six.
    for (int i = 0; i < H; ++i)
        out[i] = time[i] + (i < tail ? acc[i] : T(0));
    if (tail > 0)
    {
        if (tail > H)
            std::memmove(acc, acc + H, sizeof(T) * static_cast<std::size_t>(tail - H));
        int const cleared = tail < H ? tail : H;
        std::memset(acc + (tail - cleared), 0, sizeof(T) * static_cast<std::size_t>(cleared));
        for (int i = 0; i < tail; ++i)
            acc[i] += time[H + i];
    }
    postProcessOutput(out, H);
}

template class FrequencySpectrumProcessor<double>;

} // namespace Tavrel
