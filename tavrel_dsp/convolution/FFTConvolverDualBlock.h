#pragma once

#include "tavrel_dsp/convolution/FFTConvolver.h"

namespace Tavrel
{

/** Zero-latency convolution with a long kernel at low cost per sample, in three partitions:

    - head: kernel samples [0, L), L = the large block size, convolved with the small block size on
      every call;
    - middle: the next L samples (at most), convolved with the small block size as input arrives and
      added to the output one large block later;
    - tail: the rest, convolved once per large block and added two large blocks later.

    The delays equal the kernel offsets of the middle and tail partitions, so the sum is the full
    convolution without delay. The tail job runs synchronously on the calling thread once per large
    block. All buffers are sized when the kernel is set; process() allocates nothing. */
class FFTConvolverDualBlock
{
public:
    using Convolver = FFTConvolver<float, InstructionSet::SSE>;

    /** Sizes 64 and 2048 with the 64-sample unit impulse: a head partition only. */
    FFTConvolverDualBlock();
    FFTConvolverDualBlock(FFTConvolverDualBlock const& other);
    FFTConvolverDualBlock& operator=(FFTConvolverDualBlock const& other);
    virtual ~FFTConvolverDualBlock() = default;

    /** Resets the memory; then, unless a or b is 0, the smaller of the two (rounded up to a power of
        two) becomes the head block size and the larger the tail block size, and the kernel is split
        into its partitions. A length below 1 is taken as one zero sample. Allocates. */
    void setKernelAndBlockSize(int a, int b, float const* kernel, int length);

    /** Convolves n samples; in and out may be the same buffer. Calls longer than the large block size
        are handled in pieces of that size. */
    void process(float const* in, float* out, int n) noexcept;

    /** Runs the tail job: the tail convolver processes tailJobInput into tailOutput. */
    virtual void processAsync() noexcept;
    /** Waits for the tail job; it has always run already. */
    virtual void joinAsync() noexcept;

    /** Clears each convolver's memory (overlap and input history), the contents of the stage buffers
        and the stage positions: nothing of the input before the reset reaches the output. */
    void resetMemory() noexcept;

    int getHeadBlockSize() const noexcept { return headBlockSize; }
    int getTailBlockSize() const noexcept { return tailBlockSize; }
    int getHeadLength() const noexcept { return headLength; }
    int getMiddleLength() const noexcept { return middleLength; }
    int getTailLength() const noexcept { return tailLength; }
    bool hasMiddleStage() const noexcept { return !middleReady.isEmpty(); }
    bool hasTailStage() const noexcept { return !tailReady.isEmpty(); }
    Convolver const& getHeadConvolver() const noexcept { return headConvolver; }
    Convolver const& getMiddleConvolver() const noexcept { return middleConvolver; }
    Convolver const& getTailConvolver() const noexcept { return tailConvolver; }

private:
    void processPiece(float const* in, float* out, int n) noexcept;

    Convolver headConvolver;
    Convolver middleConvolver;
    Convolver tailConvolver;
    Vector<float> stageInput;
    Vector<float> middleOutput;
    Vector<float> tailOutput;
    Vector<float> middleReady;
    Vector<float> tailReady;
    Vector<float> tailJobInput;
    int headBlockSize = 64;
    int tailBlockSize = 2048;
    int headLength = 0;
    int middleLength = 0;
    int tailLength = 0;
    int stageFill = 0;
    int readyPos = 0;
    Vector<float> inputCopy;
};

} // namespace Tavrel
