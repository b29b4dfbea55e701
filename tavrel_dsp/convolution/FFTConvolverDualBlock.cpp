/*
 * Splits a long kernel over three convolvers and joins their outputs at matching delays.
 * setKernelAndBlockSize cuts the kernel, builds the convolvers and sizes the stage buffers; an
 * empty buffer marks a stage as absent. process then runs the head directly on each piece, adds
 * the finished middle and tail samples at readyPos, and gathers the same input in stageInput.
 * Filled small blocks go to the middle convolver and filled large blocks to the tail job, and
 * swapping the output and ready buffers at the large block's end sets the delay.
 */
#include "tavrel_dsp/convolution/FFTConvolverDualBlock.h"

#include <algorithm>
#include <cstring>

namespace Tavrel
{

namespace
{

int nextPowerOfTwo(int n) noexcept
{
    int p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

void addInto(float* out, float const* in, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] += in[i];
}

// A partition the kernel does not reach keeps no trace of an earlier kernel.
void makeSilent(FFTConvolver<float, InstructionSet::SSE>& convolver, int blockSize)
{
    float const silence = 0.0f;
    convolver.setKernel(&silence, 1, blockSize, 0.0f);
}

} // namespace

FFTConvolverDualBlock::FFTConvolverDualBlock() : inputCopy(64)
{
    setKernelAndBlockSize(64, 2048, Convolver::dirac, Convolver::diracLength);
}

FFTConvolverDualBlock::FFTConvolverDualBlock(FFTConvolverDualBlock const& other)
    : headConvolver(other.headConvolver),
      middleConvolver(other.middleConvolver),
      tailConvolver(other.tailConvolver),
      stageInput(other.stageInput),
      middleOutput(other.middleOutput),
      tailOutput(other.tailOutput),
      middleReady(other.middleReady),
      tailReady(other.tailReady),
      tailJobInput(other.tailJobInput),
      headBlockSize(other.headBlockSize),
      tailBlockSize(other.tailBlockSize),
      headLength(other.headLength),
      middleLength(other.middleLength),
      tailLength(other.tailLength),
      stageFill(other.stageFill),
      readyPos(other.readyPos),
      inputCopy(other.inputCopy)
{}

FFTConvolverDualBlock& FFTConvolverDualBlock::operator=(FFTConvolverDualBlock const& other)
{
    // Self-assignment has to leave early: copyFrom on a convolver itself rebuilds it and drops its
    // input history.
    if (this == &other)
        return *this;
    headConvolver.copyFrom(other.headConvolver);
    middleConvolver.copyFrom(other.middleConvolver);
    tailConvolver.copyFrom(other.tailConvolver);
    stageInput = other.stageInput;
    middleOutput = other.middleOutput;
    tailOutput = other.tailOutput;
    middleReady = other.middleReady;
    tailReady = other.tailReady;
    tailJobInput = other.tailJobInput;
    headBlockSize = other.headBlockSize;
    tailBlockSize = other.tailBlockSize;
    headLength = other.headLength;
    middleLength = other.middleLength;
    tailLength = other.tailLength;
    stageFill = other.stageFill;
    readyPos = other.readyPos;
    inputCopy = other.inputCopy;
    return *this;
}

void FFTConvolverDualBlock::resetMemory() noexcept
{
    headConvolver.resetMemory();
    middleConvolver.resetMemory();
    tailConvolver.resetMemory();
    stageInput.clear();
    middleOutput.clear();
    tailOutput.clear();
    middleReady.clear();
    tailReady.clear();
    tailJobInput.clear();
    stageFill = 0;
    readyPos = 0;
}

void FFTConvolverDualBlock::setKernelAndBlockSize(int a, int b, float const* kernel, int length)
{
    resetMemory();
    // A zero size leaves the old kernel and block sizes in place, with the memory already cleared.
    if (a == 0 || b == 0)
        return;

    float const silence = 0.0f;
    if (kernel == nullptr || length < 1)
    {
        kernel = &silence;
        length = 1;
    }

    a = std::max(a, 1);
    headBlockSize = nextPowerOfTwo(std::min(a, b));
    tailBlockSize = nextPowerOfTwo(std::max(a, b));

    // With blocks of 64 and 2048 and 10000 samples, the head takes 2048, the middle 2048 and the
    // tail 5904; with 3000 samples the middle takes 952 and there is no tail.
    headLength = std::min(length, tailBlockSize);
    headConvolver.setKernel(kernel, headLength, headBlockSize, 0.0f);

    if (inputCopy.size < tailBlockSize)
        inputCopy.resize(tailBlockSize);

    middleLength = 0;
    tailLength = 0;
    if (headLength < length)
    {
        middleLength = std::min(length - headLength, headLength);
        middleConvolver.setKernel(kernel + headLength, middleLength, headBlockSize, 0.0f);
        // These start as silence because the first large block plays middleReady before any middle
        // result exists.
        middleOutput = Vector<float>(tailBlockSize);
        middleReady = Vector<float>(tailBlockSize);
        if (headLength + middleLength < length)
        {
            tailLength = length - headLength - middleLength;
            tailConvolver.setKernel(kernel + headLength + middleLength, tailLength, tailBlockSize, 0.0f);
            tailOutput = Vector<float>(tailBlockSize);
            tailReady = Vector<float>(tailBlockSize);
            tailJobInput = Vector<float>(tailBlockSize);
        }
    }

    if (middleLength == 0)
    {
        makeSilent(middleConvolver, headBlockSize);
        middleOutput.resize(0);
        middleReady.resize(0);
    }
    if (tailLength == 0)
    {
        makeSilent(tailConvolver, tailBlockSize);
        tailOutput.resize(0);
        tailReady.resize(0);
        tailJobInput.resize(0);
    }

    // A kernel no longer than the large block needs the head alone; the empty stageInput lets
    // processPiece return right after it.
    if (!middleReady.isEmpty() || !tailReady.isEmpty())
        stageInput = Vector<float>(tailBlockSize);
    else
        stageInput.resize(0);

    stageFill = 0;
    readyPos = 0;
}

void FFTConvolverDualBlock::processAsync() noexcept
{
    tailConvolver.process(tailJobInput.data, tailOutput.data, tailBlockSize);
}

void FFTConvolverDualBlock::joinAsync() noexcept {}

void FFTConvolverDualBlock::process(float const* in, float* out, int n) noexcept
{
    // The input is copied before the head convolver may overwrite it (in and out may be one buffer);
    // the copy holds at least one large block, so longer calls go in pieces of that size.
    int const piece = inputCopy.size;
    for (int done = 0; done < n; done += piece)
        processPiece(in + done, out + done, std::min(piece, n - done));
}

void FFTConvolverDualBlock::processPiece(float const* in, float* out, int n) noexcept
{
    std::memcpy(inputCopy.data, in, sizeof(float) * static_cast<std::size_t>(n));
    headConvolver.process(in, out, n);

    if (stageInput.isEmpty())
        return;

    bool const middle = !middleReady.isEmpty();
    bool const tail = !tailReady.isEmpty();
    int j = 0;
    while (j < n)
    {
        // Stops at the next small-block boundary: with stageFill 100 and a head block of 64, at
        // most 64 - 36 = 28 samples. Both sizes are powers of two, so the end of a large block is
        // also such a boundary and no step runs past the stage buffers.
        int const k = std::min(n - j, headBlockSize - stageFill % headBlockSize);

        if (middle)
            addInto(out + j, middleReady.data + readyPos, k);
        if (tail)
            addInto(out + j, tailReady.data + readyPos, k);
        readyPos += k;

        std::memcpy(stageInput.data + stageFill, inputCopy.data + j, sizeof(float) * static_cast<std::size_t>(k));
        stageFill += k;

        if (middle && stageFill % headBlockSize == 0)
        {
            // Each result lands in middleOutput at the position of its input, so the swap at the
            // large block's end delays it by exactly one large block, the middle's offset in the
            // kernel.
            int const start = stageFill - headBlockSize;
            middleConvolver.process(stageInput.data + start, middleOutput.data + start, headBlockSize);
            if (stageFill == tailBlockSize)
                middleOutput.swapWith(middleReady);
        }

        if (tail && stageFill == tailBlockSize && tailJobInput.size == tailBlockSize
            && tailOutput.size == tailBlockSize)
        {
            // The previous job must be over before its output is swapped out and its input
            // overwritten. Input of large block 0 is processed at that block's end, swapped into
            // tailReady at the end of block 1 and heard in block 2, which matches the tail's
            // kernel offset of two large blocks.
            joinAsync();
            tailOutput.swapWith(tailReady);
            std::memcpy(tailJobInput.data, stageInput.data, sizeof(float) * static_cast<std::size_t>(tailBlockSize));
            processAsync();
        }

        if (stageFill == tailBlockSize)
        {
            stageFill = 0;
            readyPos = 0;
        }
        j += k;
    }
}

} // namespace Tavrel
