/*
 * Convolves by keeping kernel partitions and recent input blocks as spectra and summing their
 * products for each output block. Setup stores the block size and a private kernel copy first;
 * updateSegments then derives the partitions from those two, so it has to run after either
 * changes. process fills inputBuffer, transforms it again into the current ring slot, adds the
 * first partition's product to the cached tailSum, and outputs the inverse transform plus the
 * previous block's overlap. The reset methods differ in which of this state they drop: overlap,
 * history or ring position.
 */
#include "tavrel_dsp/convolution/FFTConvolver.h"

#include "tavrel_dsp/fft/FloatLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tavrel
{

namespace
{

// Gives 1 for n of 1 or less and 128 for 65. The bound at 2^30 keeps the shift inside a signed
// int, so larger requests yield 2^30.
int nextPowerOfTwo(int n) noexcept
{
    int p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

using FloatLanes::Float4;
using FloatLanes::load4;
using FloatLanes::store4;

// out = base + a × b, four bins at a time.
void multiplyAdd(AlignedComplexVector<float, 16>& out, AlignedComplexVector<float, 16> const& base,
                 AlignedComplexVector<float, 16> const& a, AlignedComplexVector<float, 16> const& b,
                 int paddedBins) noexcept
{
    // The restrict qualifiers promise that out shares no storage with the inputs; process keeps to
    // this by writing into blockSum. paddedBins must be a multiple of four, as each pass handles
    // four floats.
    float* __restrict outRe = out.real;
    float* __restrict outIm = out.imag;
    float const* __restrict baseRe = base.real;
    float const* __restrict baseIm = base.imag;
    float const* __restrict aRe = a.real;
    float const* __restrict aIm = a.imag;
    float const* __restrict bRe = b.real;
    float const* __restrict bIm = b.imag;
    for (int k = 0; k < paddedBins; k += 4)
    {
        Float4 const ar = load4(aRe + k);
        Float4 const ai = load4(aIm + k);
        Float4 const br = load4(bRe + k);
        Float4 const bi = load4(bIm + k);
        store4(outRe + k, load4(baseRe + k) + (ar * br - ai * bi));
        store4(outIm + k, load4(baseIm + k) + (ar * bi + ai * br));
    }
}

// Bins padded to a multiple of four: the aligned storage of n floats always covers this many.
inline int paddedBinCount(int bins) noexcept
{
    return (bins + 3) & ~3;
}

bool allFinite(float const* p, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(p[i]))
            return false;
    return true;
}

} // namespace

template <typename T, InstructionSet Set>
T const FFTConvolver<T, Set>::dirac[FFTConvolver<T, Set>::diracLength] = {T(1)};

template <typename T, InstructionSet Set>
int FFTConvolver<T, Set>::trimmedLength(T const* source, int length, T threshold) noexcept
{
    T const t = std::fabs(threshold);
    int kept = length;
    // The comparison is strict, so a zero threshold stops at once, and a NaN sample also ends the
    // trimming. Kernels of 64 samples or fewer keep their full length.
    while (kept > diracLength && std::fabs(source[kept - 1]) < t)
        --kept;
    return kept;
}

template <typename T, InstructionSet Set>
FFTConvolver<T, Set>::FFTConvolver()
{
    setBlockSize(64, false);
    storeKernel(dirac, diracLength);
    updateSegments();
}

template <typename T, InstructionSet Set>
FFTConvolver<T, Set>::FFTConvolver(T const* source, int length, int requestedBlockSize, T threshold)
{
    setKernel(source, length, requestedBlockSize, threshold);
}

template <typename T, InstructionSet Set>
void FFTConvolver<T, Set>::setKernel(T const* source, int length, int requestedBlockSize, T threshold)
{
    setBlockSize(requestedBlockSize, false);
    if (source == nullptr || length < 1)
    {
        T const silence = T(0);
        storeKernel(&silence, 1);
    }
    else
    {
        storeKernel(source, trimmedLength(source, length, threshold));
    }
    updateSegments();
}

template <typename T, InstructionSet Set>
FFTConvolver<T, Set>::FFTConvolver(FFTConvolver const& other)
{
    copyFrom(other);
}

template <typename T, InstructionSet Set>
FFTConvolver<T, Set>& FFTConvolver<T, Set>::operator=(FFTConvolver const& other)
{
    if (this != &other)
        copyFrom(other);
    return *this;
}

template <typename T, InstructionSet Set>
void FFTConvolver<T, Set>::copyFrom(FFTConvolver const& other)
{
    if (this == &other)
    {
        updateSegments();
        overlap.clear();
        inputBuffer.clear();
        return;
    }
    setBlockSize(other.blockSize, false);
    storeKernel(other.kernel.data, other.kernelLength);
    updateSegments();
    overlap.clear();
}

template <typename T, InstructionSet Set>
void FFTConvolver<T, Set>::storeKernel(T const* source, int length)
{
    // Copying into new storage before the swap lets source point into the present kernel.
    Vector<T> fresh(length);
    std::memcpy(fresh.data, source, sizeof(T) * static_cast<std::size_t>(length));
    kernel.swapWith(fresh);
    kernelLength = length;
}

template <typename T, InstructionSet Set>
void FFTConvolver<T, Set>::setBlockSize(int n, bool update)
{
    blockSize = nextPowerOfTwo(n);
    Vector<T> freshOverlap(blockSize);
    Vector<T> freshInput(blockSize);
    overlap.swapWith(freshOverlap);
    inputBuffer.swapWith(freshInput);
    if (update)
        updateSegments();
}

template <typename T, InstructionSet Set>
void FFTConvolver<T, Set>::updateSegments()
{
    int const b = blockSize;
    int const newFftSize = 2 * b;
    // Rounds up: a kernel of 100 samples at b = 64 gives 163 / 64 = 2 segments, the second holding
    // 36 samples. The real transform of 128 points then has 65 bins.
    int const segments = (kernelLength + b - 1) / b;
    int const bins = b + 1;

    // Build everything first, then install it, so that a failed allocation leaves the old state.
    std::unique_ptr<Spectrum[]> freshInput(new Spectrum[static_cast<std::size_t>(segments)]);
    std::unique_ptr<Spectrum[]> freshKernel(new Spectrum[static_cast<std::size_t>(segments)]);
    for (int i = 0; i < segments; ++i)
    {
        freshInput[i].resizeAndReset(bins);
        freshKernel[i].resizeAndReset(bins);
    }
    Vector<T> freshBuffer(newFftSize);
    fft.initialize(static_cast<unsigned long>(newFftSize));

    for (int i = 0; i < segments; ++i)
    {
        int const start = i * b;
        int const m = std::min(b, kernelLength - start);
        std::memcpy(freshBuffer.data, kernel.data + start, sizeof(T) * static_cast<std::size_t>(m));
        // Padding with at least b zeros keeps the circular product from wrapping: b input samples
        // against b kernel samples span 2b - 1 outputs, which fit in 2b.
        std::memset(freshBuffer.data + m, 0, sizeof(T) * static_cast<std::size_t>(newFftSize - m));
        fft.fft(freshBuffer.data, freshKernel[i].real, freshKernel[i].imag);
    }
    freshBuffer.clear();

    inputSpectra = std::move(freshInput);
    kernelSpectra = std::move(freshKernel);
    fftBuffer.swapWith(freshBuffer);
    fftSize = newFftSize;
    segmentCount = segments;
    binCount = bins;
    tailSum.resizeAndReset(bins);
    blockSum.resizeAndReset(bins);
    currentSegment = 0;
    inputFill = 0;
}

template <typename T, InstructionSet Set>
void FFTConvolver<T, Set>::process(T const* in, T* out, int n) noexcept
{
    int const b = blockSize;
    int const padded = paddedBinCount(binCount);
    int done = 0;
    while (done < n)
    {
        int const m = std::min(n - done, b - inputFill);
        std::memcpy(inputBuffer.data + inputFill, in + done, sizeof(T) * static_cast<std::size_t>(m));

        Spectrum& current = inputSpectra[currentSegment];
        fft.fftOfHalf(inputBuffer.data, current.real, current.imag); // the block and b zeros

        // Earlier blocks do not change while the current one fills, so their products are summed
        // once at its start and kept in tailSum for later calls.
        if (inputFill == 0)
        {
            tailSum.clear();
            for (int i = 1; i < segmentCount; ++i)
            {
                // The ring runs backwards in time: slot currentSegment + i holds the block from i
                // blocks ago. With 3 segments and currentSegment 2, i = 1 gives 3, wrapped to slot
                // 0.
                int slot = currentSegment + i;
                if (slot >= segmentCount)
                    slot -= segmentCount;
                FloatLanes::multiplyAccumulate(tailSum, inputSpectra[slot], kernelSpectra[i], 0, padded);
            }
        }

        multiplyAdd(blockSum, tailSum, current, kernelSpectra[0], padded);
        fft.ifft(fftBuffer.data, blockSum.real, blockSum.imag);

        for (int j = 0; j < m; ++j)
            out[done + j] = fftBuffer.data[inputFill + j] + overlap.data[inputFill + j];

        inputFill += m;
        done += m;
        if (inputFill == b)
        {
            // The next block must start from zeros because the transform takes the whole buffer,
            // including samples not yet received.
            inputBuffer.clear();
            inputFill = 0;
            // Only the transform of the full block holds its final second half, so the overlap is
            // replaced here and not on partial passes.
            std::memcpy(overlap.data, fftBuffer.data + b, sizeof(T) * static_cast<std::size_t>(b));
            currentSegment = (currentSegment == 0) ? segmentCount - 1 : currentSegment - 1;
        }
    }
}

template <typename T, InstructionSet Set>
bool FFTConvolver<T, Set>::historyIsFinite() const noexcept
{
    // tailSum is checked as well since it outlives a call and would carry a bad value until the
    // next block starts; blockSum is recomputed in every pass.
    if (!allFinite(inputBuffer.data, inputBuffer.size) || !allFinite(tailSum.real, tailSum.size)
        || !allFinite(tailSum.imag, tailSum.size))
        return false;
    for (int i = 0; i < segmentCount; ++i)
        if (!allFinite(inputSpectra[i].real, inputSpectra[i].size)
            || !allFinite(inputSpectra[i].imag, inputSpectra[i].size))
            return false;
    return true;
}

template <typename T, InstructionSet Set>
void FFTConvolver<T, Set>::clearHistory() noexcept
{
    for (int i = 0; i < segmentCount; ++i)
        inputSpectra[i].clear();
    // tailSum is not rebuilt until a new block begins, so leaving it would let earlier blocks
    // sound through the rest of this one.
    tailSum.clear();
    blockSum.clear();
    inputBuffer.clear();
}

template <typename T, InstructionSet Set>
void FFTConvolver<T, Set>::clearOverlap() noexcept
{
    overlap.clear();
    if (!historyIsFinite())
        clearHistory();
}

template <typename T, InstructionSet Set>
void FFTConvolver<T, Set>::resetMemory() noexcept
{
    overlap.clear();
    clearHistory();
    currentSegment = 0;
    inputFill = 0;
}

template class FFTConvolver<float, InstructionSet::SSE>;

} // namespace Tavrel
