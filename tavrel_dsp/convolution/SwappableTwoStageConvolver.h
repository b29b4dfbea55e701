#pragma once

#include "tavrel_dsp/convolution/FFTConvolverDualBlock.h"
#include "tavrel_dsp/memory/ConcurrentObject.h"

#include <mutex>

namespace Tavrel
{

/** A zero-latency convolver for long kernels whose kernel is replaced from another thread without
    locks on the audio thread and without a crossfade: the two-stage convolver (head and middle
    partitions at the block size, the tail at a large block) behind the same hand-over as
    SwappableFFTConvolver.

    The large block is chosen with the kernel and the block size (largeBlockSizeFor), so that the
    cost per sample grows with the logarithm of the kernel length rather than with the length; a
    kernel that fits into one large block is convolved uniformly at the block size, exactly as
    FFTConvolver does it.

    A new kernel is built on the caller's thread into a spare cell and published; the audio thread
    takes the latest published cell at the start of its next block, which then starts from silence.
    Three cells take turns, so a kernel published before the audio thread took the previous one
    supersedes it without touching the cell in use.

    Threads: process(), takeLatest() and clearOverlap() belong to the audio thread. setKernel(),
    setDiracKernel() and setBlockSize() are writers: they build (and allocate) on the calling thread
    and are serialised among themselves by a lock that the audio thread never takes in process(). */
class SwappableTwoStageConvolver
{
public:
    using Convolver = FFTConvolverDualBlock;

    /** What one cell of the hand-over holds: the trimmed kernel, the block size it was partitioned
        for and the convolver. */
    struct Stage
    {
        Stage();

        int getKernelLength() const noexcept { return kernel.size; }
        float const* getKernel() const noexcept { return kernel.data; }
        int getBlockSize() const noexcept { return convolver.getHeadBlockSize(); }

        Vector<float> kernel;
        FFTConvolverDualBlock convolver;
    };

    /** Block 64 with the 64-sample unit impulse. */
    SwappableTwoStageConvolver() = default;

    SwappableTwoStageConvolver(SwappableTwoStageConvolver const&) = delete;
    SwappableTwoStageConvolver& operator=(SwappableTwoStageConvolver const&) = delete;

    /** Publishes a convolver for a copy of kernel, with the block size of the latest one; trailing
        samples below threshold are trimmed (never below 64 samples). */
    void setKernel(float const* kernel, int length,
                   float threshold = FFTConvolver<float, InstructionSet::SSE>::defaultTrimThreshold);

    /** Publishes the unit impulse (nothing trimmed): the convolution passes its input unchanged. */
    void setDiracKernel();

    /** Publishes the latest kernel again partitioned for blocks of n (rounded up to a power of
        two); the convolution restarts from silence at the next block. */
    void setBlockSize(int n);

    /** Hand-over: takes the latest published convolver if there is a new one. Returns whether it did. */
    bool takeLatest() noexcept { return cells.update(); }

    /** Hand-over, then convolution of n samples (in and out may be the same buffer). */
    void process(float const* in, float* out, int n) noexcept
    {
        cells.update();
        cells.get().convolver.process(in, out, n);
    }

    /** Clears the memory of the convolver in use: overlaps and stage buffers (see
        FFTConvolverDualBlock::resetMemory). */
    void clearOverlap() noexcept { cells.get().convolver.resetMemory(); }

    /** The cell in use (audio thread). */
    Stage const& getActive() const noexcept { return cells.get(); }

    /** Whether a published convolver waits to be taken. */
    bool hasPending() const noexcept { return cells.hasPending(); }

    /** Block size and kernel length of the latest published convolver (writer side). */
    int getLatestBlockSize() const;
    int getLatestKernelLength() const;

    /** The large block for a kernel of `length` samples convolved in blocks of `blockSize` (a power
        of two): the power of two at least blockSize that minimises an estimate of the work per
        sample (transforms and spectral products of the three partitions). A kernel that fits into
        one large block gets that block, so that it has a head partition only. */
    static int largeBlockSizeFor(int length, int blockSize) noexcept;

private:
    void build(Stage& target, float const* kernel, int length, int blockSize);

    mutable std::mutex writerLock;
    ConcurrentObject<Stage> cells;
};

} // namespace Tavrel
