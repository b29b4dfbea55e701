#pragma once

#include "tavrel_dsp/convolution/FFTConvolver.h"
#include "tavrel_dsp/convolution/SteppedRealFFT.h"

#include <memory>

namespace Tavrel
{

/** Zero-latency convolution with a long kernel, non-uniformly partitioned: a head partition
    convolved at the block size B on every call, then partitions at growing power-of-two block
    sizes b1 < b2 < ... (multiples of B). Partition i covers kernel samples [2 b_i, 2 b_(i+1)) (the
    last one the rest of the kernel), the head [0, 2 b_1). A partition transforms each of its input
    blocks once, when the block is complete; its output for that block is due one block later (the
    partition's offset 2 b_i into the kernel is two of its blocks), so the block between gives the
    time to compute it. The sum is the full convolution without delay, and the work per sample
    grows with the logarithm of the kernel length instead of with the length.

    The block sizes are chosen when the kernel is set, from an estimate of the work per sample
    (transforms and spectral products, see plan()); a kernel short enough is left whole in the head
    partition, which is then exactly FFTConvolver at block B.

    Every partition runs on the calling thread, and its work is spread so that no call carries much
    more than an average one:
      - a completed input block is transformed in the call that completes it, and the partition's
        output for it is transformed back in the middle of the next block; the spectral products in
        between are summed a little at a time, at an even pace, from the middle of one block to the
        middle of the next (the products with earlier input blocks need not wait for the newest);
        so a call carries at most one transform of a partition;
      - the largest partition block is bounded by a multiple of B (maxLevelBlocksPerHeadBlock), so
        a transform stays small beside a block's budget;
      - a partition of at least spreadBlocksPerHeadBlock head blocks splits its transforms too: the
        2 b-point transform is taken as transforms of at most spreadPointsPerHeadBlock head blocks'
        points on interleaved samples and passes of radix-4 butterflies that combine them
        (SteppedRealFFT), done a step at a time at the pace of the samples (the forward one in the
        first seven sixteenths of the next block, so that the products with the new block can be
        summed at the even pace before the middle; the inverse one between the middle and the
        last sixteenth, over which the transformed block is added to the overlap), so no
        call carries more than a small piece of a large transform;
      - the partitions' blocks do not all complete at the same time: each partition's block
        boundaries are offset by a multiple of B (its phase), different for each partition and for
        each stagger slot given with the kernel, so that the convolvers of several owners, each
        with its own slot, do not transform their large blocks in the same call either.
    The offsets change nothing but where the work falls: a partition's output for an input block
    still follows the block by the partition's offset into the kernel, whatever its phase.

    One thread uses a convolver at a time. All buffers are sized when the kernel is set; process()
    allocates nothing. */
class NonUniformFFTConvolver
{
public:
    using Convolver = FFTConvolver<float, InstructionSet::SSE>;

    /** The most partitions after the head, and the largest block a partition may use. */
    static constexpr int maxLevels = 8;
    static constexpr int maxLevelBlockSize = 1 << 14;
    /** The largest partition block is at most this many head blocks. */
    static constexpr int maxLevelBlocksPerHeadBlock = 256;
    /** Partitions of at least this many head blocks spread their transforms over several calls,
        taken as transforms of at most this many head blocks' points (and at least 64). */
    static constexpr int spreadBlocksPerHeadBlock = 8;
    static constexpr int spreadPointsPerHeadBlock = 8;

    /** Block 64 with the 64-sample unit impulse: a head partition only. */
    NonUniformFFTConvolver();
    /** The same kernel, block size and stagger slot as other, starting from silence. */
    NonUniformFFTConvolver(NonUniformFFTConvolver const& other);
    NonUniformFFTConvolver& operator=(NonUniformFFTConvolver const& other);
    ~NonUniformFFTConvolver();

    /** Partitions a copy of kernel (no trimming) for blocks of blockSize (rounded up to a power of
        two, at least 1); the memory starts silent. `stagger` places the partitions' block
        boundaries (any value; owners running side by side give different ones). A length below 1
        is taken as one zero sample. Allocates. */
    void setKernel(float const* kernel, int length, int blockSize, int stagger = 0);

    /** Convolves n samples; in and out may be the same buffer; any n from 0 up. */
    void process(float const* in, float* out, int n) noexcept;

    /** Clears every partition's overlap, pending output, partly collected input block and input
        history: nothing of the input before the reset reaches the output. The block positions
        stay (the stagger between owners running side by side is kept). */
    void resetMemory() noexcept;

    int getBlockSize() const noexcept { return head.getBlockSize(); }
    int getKernelLength() const noexcept { return kernel.size; }
    float const* getKernel() const noexcept { return kernel.data; }
    int getStagger() const noexcept { return stagger; }
    int getLevelCount() const noexcept { return levelCount; }
    /** Block size of partition i after the head (0 ≤ i < getLevelCount()). */
    int getLevelBlockSize(int i) const noexcept { return levels[i].blockSize; }
    /** Where partition i's block boundaries fall: at every time t (samples since processing
        started) with t ≡ offset modulo its block size. A multiple of the head block. */
    int getLevelOffset(int i) const noexcept { return levels[i].offset; }

    /** The block sizes after the head for a kernel of length samples at block size blockSize (a
        power of two): writes them into sizes and returns their count. */
    static int plan(int length, int blockSize, int (&sizes)[maxLevels]) noexcept;

    /** The offset of partition `level` (0 the first after the head) of a convolver with the stagger
        slot: a multiple of headBlock below levelBlock. */
    static int levelOffset(int stagger, int level, int headBlock, int levelBlock) noexcept;

    /** Work done by the partitions after the head since the kernel was set, in units of one
        complex product of a bin (a transform of m points counts 3 (m / 2) log2 m, as in plan()).
        Lets a caller see how evenly the work falls over its calls; costs a few additions. */
    long long getWorkCount() const noexcept { return workCount; }

    /** Where partition i (0 ≤ i < getLevelCount()) stands in its schedule: the samples of its input
        block collected so far and, for a partition that spreads its transforms, the steps of its
        forward and inverse transforms done and their counts (the inverse one's last step is the
        overlap-add; done equals the count when no transform is under way; all 0 for a partition
        that does not spread them). Lets a caller relate a call's cost to the work the schedule put
        in it. */
    struct LevelProgress
    {
        int fill = 0;
        int forwardSteps = 0, forwardCount = 0;
        int inverseSteps = 0, inverseCount = 0;
    };
    LevelProgress getLevelProgress(int i) const noexcept
    {
        Level const& level = levels[i];
        int const forwardCount = level.spread ? level.stepped->getForwardSteps() : 0;
        return {level.fill, level.spread ? level.forwardStage : 0, forwardCount, level.inverseStage,
                level.inverseStages};
    }

private:
    using Spectrum = AlignedComplexVector<float, 16>;

    /** One partition after the head: uniformly partitioned at its block size, the work for each
        output block spread over the block before it is due. */
    struct Level
    {
        int blockSize = 0;
        int offset = 0;
        int segmentCount = 0;
        int paddedBins = 0;
        long long work = 0; // bins in the spectral products of one output block
        long long done = 0; // of those, summed so far for the output block being prepared
        int fill = 0;       // samples of the input block being collected
        int current = 0;    // ring slot of the newest complete input block
        int base = 0;       // ring slot of the newest input block in the output being prepared
        std::unique_ptr<Spectrum[]> kernelSpectra;
        std::unique_ptr<Spectrum[]> inputSpectra; // a ring
        Spectrum sum;
        Vector<float> input;     // the input block being collected
        Vector<float> output;    // the partition's output played now
        Vector<float> next;      // the partition's output for the next block
        Vector<float> overlap;   // the second half of the last inverse transform
        Vector<float> fftBuffer; // 2 × blockSize
        std::unique_ptr<FloatRealFFT> fft;

        // Spread transforms (only when `spread`): the 2 b-point transforms taken step by step.
        bool spread = false;
        int forwardStage = 0; // of the transform's forward steps; all done when equal
        int inverseStage = 0; // of inverseStages (the transform's inverse steps and the overlap)
        int inverseStages = 0;
        int overlapDone = 0;  // samples of the overlap-add done (its step under way)
        Vector<float> staged; // the completed input block being transformed
        Spectrum pending;     // the sum being transformed back
        std::unique_ptr<SteppedRealFFT> stepped;
        long long* workCounter = nullptr;

        void build(float const* kernel, int length, int block, int phase, int headBlock, long long* counter);
        void sumProducts(long long upTo) noexcept;
        void process(float* out, float const* in, int n) noexcept;
        void clearOverlap() noexcept;
        /** The samples before the middle of a block by which a spread partition has transformed
            the newest block (so that its products can be summed at the even pace up to the
            middle), and before the end over which it adds the transformed block to the overlap. */
        int finishWindow() const noexcept { return blockSize / 16; }
        void runForward(long long upTo) noexcept;
        void runInverse(long long upTo, int overlapUpTo) noexcept;
        long long transformUnits(int points) const noexcept;
        void clearHistory() noexcept;
    };

    void processPiece(float const* in, float* out, int n) noexcept;

    Vector<float> kernel;
    Convolver head;
    Level levels[maxLevels];
    int levelCount = 0;
    int stagger = 0;
    int phase = 0; // samples since the last boundary of the head block
    Vector<float> inputCopy;
    long long workCount = 0;
};

} // namespace Tavrel
