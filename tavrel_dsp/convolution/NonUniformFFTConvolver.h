#pragma once

#include "tavrel_dsp/convolution/FFTConvolver.h"

namespace Tavrel
{

/** Zero-latency convolution with a long kernel, non-uniformly partitioned: a head partition
    convolved at the block size B on every call, then partitions at growing power-of-two block
    sizes b1 < b2 < ... (multiples of B). Partition i covers kernel samples [b_i, b_(i+1)) (the last
    one the rest of the kernel); it transforms each of its input blocks once, when the block is
    complete, and its output for that block is added during the next one, which is exactly the
    partition's offset b_i into the kernel. So the sum is the full convolution without delay, and
    the work per sample grows with the logarithm of the kernel length instead of with the length.

    The block sizes are chosen when the kernel is set, from an estimate of the work per sample
    (transforms and spectral products, see plan()); a kernel short enough is left whole in the head
    partition, which is then exactly FFTConvolver at block B. Every partition runs on the calling
    thread: the block in which several partitions complete carries their work (the largest block
    size is bounded for that reason).

    One thread uses a convolver at a time. All buffers are sized when the kernel is set; process()
    allocates nothing. */
class NonUniformFFTConvolver
{
public:
    using Convolver = FFTConvolver<float, InstructionSet::SSE>;

    /** The most partitions after the head, and the largest block a partition may use. */
    static constexpr int maxLevels = 8;
    static constexpr int maxLevelBlockSize = 1 << 14;

    /** Block 64 with the 64-sample unit impulse: a head partition only. */
    NonUniformFFTConvolver();
    NonUniformFFTConvolver(NonUniformFFTConvolver const& other);
    NonUniformFFTConvolver& operator=(NonUniformFFTConvolver const& other);

    /** Partitions a copy of kernel (no trimming) for blocks of blockSize (rounded up to a power of
        two, at least 1); the memory starts silent. A length below 1 is taken as one zero sample.
        Allocates. */
    void setKernel(float const* kernel, int length, int blockSize);

    /** Convolves n samples; in and out may be the same buffer; any n from 0 up. */
    void process(float const* in, float* out, int n) noexcept;

    /** Clears every partition's overlap and pending output and the block positions. The input
        history of the partitions stays, as in FFTConvolver::clearOverlap (cleared when it holds a
        non-finite value). */
    void resetMemory() noexcept;

    int getBlockSize() const noexcept { return head.getBlockSize(); }
    int getKernelLength() const noexcept { return kernel.size; }
    float const* getKernel() const noexcept { return kernel.data; }
    int getLevelCount() const noexcept { return levelCount; }
    /** Block size of partition i after the head (0 ≤ i < getLevelCount()). */
    int getLevelBlockSize(int i) const noexcept { return levels[i].blockSize; }

    /** The block sizes after the head for a kernel of length samples at block size blockSize (a
        power of two): writes them into sizes and returns their count. */
    static int plan(int length, int blockSize, int (&sizes)[maxLevels]) noexcept;

private:
    struct Level
    {
        Convolver convolver;
        int blockSize = 0;
        Vector<float> input;  // the block being collected
        Vector<float> output; // the partition's output for the last complete block, played now
    };

    void build();
    void processPiece(float const* in, float* out, int n) noexcept;

    Vector<float> kernel;
    Convolver head;
    Level levels[maxLevels];
    int levelCount = 0;
    int phase = 0; // samples since the last boundary of the largest partition block
    Vector<float> inputCopy;
};

} // namespace Tavrel
