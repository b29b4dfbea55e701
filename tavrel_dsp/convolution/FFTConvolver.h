#pragma once

#include "tavrel_dsp/Simd.h"
#include "tavrel_dsp/fft/FloatRealFFT.h"
#include "tavrel_dsp/memory/AlignedVector.h"

#include <memory>
#include <type_traits>

namespace Tavrel
{

/** Zero-latency uniformly partitioned FFT convolution of a mono signal with a fixed kernel.

    The kernel is split into partitions of B samples (B a power of two). The spectra of the last S input
    blocks are kept in a ring; each output block is formed in the frequency domain as the sum of the
    partition-by-block products (overlap-add with a transform of 2B). The block still being filled is
    transformed again on every call, so the first kernel sample acts on an input sample in the call in
    which it arrives, whatever the number of samples per call.

    One thread uses a convolver at a time; handing convolvers between threads is the owner's business.
    process() allocates nothing. */
template <typename T = float, InstructionSet Set = InstructionSet::SSE>
class FFTConvolver
{
    static_assert(std::is_same<T, float>::value, "the convolver is built for float samples");

public:
    using Spectrum = AlignedComplexVector<T, 16>;

    /** The 64-sample unit impulse: 1 followed by 63 zeros. */
    static constexpr int diracLength = 64;
    static T const dirac[diracLength];

    /** Threshold below which trailing kernel samples are trimmed by the owners that trim. */
    static constexpr T defaultTrimThreshold = static_cast<T>(1e-6);

    /** Block 64 with the unit impulse: passes its input through unchanged. */
    FFTConvolver();

    /** Block size rounded up to a power of two; trailing samples of the kernel whose magnitude is
        below |threshold| are trimmed, never below 64 samples (threshold 0 trims nothing). A length
        below 1 is not supported; it is taken as one zero sample. */
    FFTConvolver(T const* kernel, int length, int blockSize, T threshold);

    /** Same block size and kernel as other, starting from silence (no signal history is copied). */
    FFTConvolver(FFTConvolver const& other);

    /** Refills this convolver in place from other, as copyFrom(). */
    FFTConvolver& operator=(FFTConvolver const& other);

    virtual ~FFTConvolver() = default;

    /** Takes other's block size and kernel, rebuilds the partitions and zeroes the overlap: the
        convolver restarts from silence. Allocates. */
    void copyFrom(FFTConvolver const& other);

    /** Rebuilds this convolver in place from a new kernel, as the four-argument constructor does:
        block size, trimmed kernel, partitions; overlap and input history zeroed. Allocates. */
    void setKernel(T const* kernel, int length, int blockSize, T threshold);

    /** B becomes the smallest power of two at least n (1 for n below 1); overlap and input block are
        reallocated and zeroed; with update, the partitions are rebuilt at once. */
    void setBlockSize(int n, bool update);

    /** Rebuilds the partitions for the current kernel and block size and clears the input history. */
    void updateSegments();

    /** Convolves n samples; in and out may be the same buffer; any n from 0 up. */
    void process(T const* in, T* out, int n) noexcept;

    /** Zeroes the overlap (the tail of the last completed block). The spectra of earlier input blocks
        are kept, so input from before the reset may still reach the output for up to the kernel
        length; when that history holds a non-finite value it is cleared with the overlap, so that a
        reset always recovers from NaN or infinite input. Allocates nothing. */
    void clearOverlap() noexcept;

    /** Forgets all earlier input: the overlap, the stored spectra and the partly filled input block,
        so that the next output depends on the input from here only, as for a convolver just built
        with the same kernel and block size. Allocates nothing. */
    void resetMemory() noexcept;

    /** Zeroes the stored spectra and the partly filled input block and keeps the block position
        (for owners that count the position themselves). Allocates nothing. */
    void clearHistory() noexcept;

    int getBlockSize() const noexcept { return blockSize; }
    int getFftSize() const noexcept { return fftSize; }
    int getSegmentCount() const noexcept { return segmentCount; }
    int getBinCount() const noexcept { return binCount; }
    int getKernelLength() const noexcept { return kernelLength; }
    T const* getKernel() const noexcept { return kernel.data; }

    /** Length of kernel after trimming trailing samples below |threshold| (never below 64, never
        longer than length). */
    static int trimmedLength(T const* kernel, int length, T threshold) noexcept;

private:
    void storeKernel(T const* source, int length);
    bool historyIsFinite() const noexcept;

    Vector<T> kernel;
    int kernelLength = 0;
    int blockSize = 0;
    int fftSize = 0;
    int segmentCount = 0;
    int binCount = 0;
    int currentSegment = 0;
    int inputFill = 0;
    std::unique_ptr<Spectrum[]> inputSpectra;  // segmentCount spectra, a ring
    std::unique_ptr<Spectrum[]> kernelSpectra; // segmentCount spectra
    Vector<T> fftBuffer;
    FloatRealFFT fft;
    Spectrum tailSum;
    Spectrum blockSum;
    Vector<T> overlap;
    Vector<T> inputBuffer;
};

extern template class FFTConvolver<float, InstructionSet::SSE>;

} // namespace Tavrel
