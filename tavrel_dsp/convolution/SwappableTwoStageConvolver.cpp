#include "tavrel_dsp/convolution/SwappableTwoStageConvolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tavrel
{

namespace
{

using Uniform = FFTConvolver<float, InstructionSet::SSE>;

int nextPowerOfTwo(int n) noexcept
{
    int p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

int blocksFor(int length, int block) noexcept { return length <= 0 ? 0 : (length + block - 1) / block; }

// Work per sample of one uniformly partitioned convolver with a kernel of `length` at `block`: a
// forward and an inverse transform of 2·block per block, and one spectral product per partition.
// A transform of size m counts (m/2)·log2(m) butterflies against m/2 complex products; measured on
// this code, a butterfly costs about as much as a product.
double uniformCost(int length, int block) noexcept
{
    if (length <= 0)
        return 0.0;
    double const m = 2.0 * block;
    double const transforms = 2.0 * (m / 2.0) * std::log2(m);
    double const products = static_cast<double>(blocksFor(length, block)) * (block + 1);
    return (transforms + products) / block;
}

} // namespace

SwappableTwoStageConvolver::Stage::Stage() : kernel(Uniform::diracLength)
{
    std::memcpy(kernel.data, Uniform::dirac, sizeof(float) * Uniform::diracLength);
    convolver.setKernelAndBlockSize(64, largeBlockSizeFor(Uniform::diracLength, 64), kernel.data, kernel.size);
}

int SwappableTwoStageConvolver::largeBlockSizeFor(int length, int blockSize) noexcept
{
    int const b = nextPowerOfTwo(std::max(blockSize, 1));
    length = std::max(length, 1);
    int best = b;
    double bestCost = -1.0;
    // Beyond 2^16 the tail's own transform makes single blocks too uneven for live use.
    for (int large = b; large <= std::max(b, 1 << 16); large *= 2)
    {
        int const head = std::min(length, large);
        int const middle = std::min(length - head, large);
        int const tail = length - head - middle;
        double const cost = uniformCost(head, b) + uniformCost(middle, b) + uniformCost(tail, large);
        if (bestCost < 0.0 || cost < bestCost)
        {
            bestCost = cost;
            best = large;
        }
        if (large >= length)
            break; // a head partition only: larger blocks change nothing
    }
    return best;
}

void SwappableTwoStageConvolver::build(Stage& target, float const* kernel, int length, int blockSize)
{
    float const silence = 0.0f;
    if (kernel == nullptr || length < 1)
    {
        kernel = &silence;
        length = 1;
    }
    // The source may be the kernel of another cell; copy before anything is rebuilt.
    Vector<float> copy(length);
    std::memcpy(copy.data, kernel, sizeof(float) * static_cast<std::size_t>(length));
    int const b = nextPowerOfTwo(std::max(blockSize, 1));
    target.convolver.setKernelAndBlockSize(b, largeBlockSizeFor(length, b), copy.data, length);
    target.kernel = copy;
}

void SwappableTwoStageConvolver::setKernel(float const* kernel, int length, float threshold)
{
    std::lock_guard<std::mutex> const lock(writerLock);
    int const blockSize = cells.getLatestPublished().getBlockSize();
    int const kept = kernel == nullptr || length < 1 ? length : Uniform::trimmedLength(kernel, length, threshold);
    build(cells.getSpare(), kernel, kept, blockSize);
    cells.publishSpare();
}

void SwappableTwoStageConvolver::setDiracKernel()
{
    setKernel(Uniform::dirac, Uniform::diracLength, 0.0f);
}

void SwappableTwoStageConvolver::setBlockSize(int n)
{
    std::lock_guard<std::mutex> const lock(writerLock);
    Stage const& latest = cells.getLatestPublished();
    // The latest kernel is already trimmed; it is only read here (the audio thread never writes it).
    build(cells.getSpare(), latest.getKernel(), latest.getKernelLength(), n);
    cells.publishSpare();
}

int SwappableTwoStageConvolver::getLatestBlockSize() const
{
    std::lock_guard<std::mutex> const lock(writerLock);
    return cells.getLatestPublished().getBlockSize();
}

int SwappableTwoStageConvolver::getLatestKernelLength() const
{
    std::lock_guard<std::mutex> const lock(writerLock);
    return cells.getLatestPublished().getKernelLength();
}

} // namespace Tavrel
