/*
 * A kernel or block size change builds a whole convolver in the spare and publishes it, reading
 * the unchanged setting from the latest published one under writerLock. Both builds pass the same
 * stagger, drawn once per object from a counter shared by all of them.
 */
#include "tavrel_dsp/convolution/SwappableNonUniformConvolver.h"

#include <atomic>

namespace Tavrel
{

namespace
{
using Uniform = FFTConvolver<float, InstructionSet::SSE>;

std::atomic<unsigned> nextStagger{0};
} // namespace

// Relaxed order is enough: only the count itself must be atomic, and no other data is handed over
// through it. The mask keeps the slot in 0..65535, so the 65537th object gets 0 again.
SwappableNonUniformConvolver::SwappableNonUniformConvolver()
    : stagger(static_cast<int>(nextStagger.fetch_add(1, std::memory_order_relaxed) & 0xffffu))
{}

void SwappableNonUniformConvolver::setKernel(float const* kernel, int length, float threshold)
{
    std::lock_guard<std::mutex> const lock(writerLock);
    int const blockSize = convolvers.getLatestPublished().getBlockSize();
    // A null kernel or a length below 1 bypasses trimmedLength() and is passed on as it came.
    int const kept = kernel == nullptr || length < 1 ? length : Uniform::trimmedLength(kernel, length, threshold);
    convolvers.getSpare().setKernel(kernel, kept, blockSize, stagger);
    convolvers.publishSpare();
}

void SwappableNonUniformConvolver::setDiracKernel()
{
    setKernel(Uniform::dirac, Uniform::diracLength, 0.0f);
}

void SwappableNonUniformConvolver::setBlockSize(int n)
{
    std::lock_guard<std::mutex> const lock(writerLock);
    Convolver const& latest = convolvers.getLatestPublished();
    // The latest kernel is already trimmed; it is only read here (the audio thread never writes it).
    convolvers.getSpare().setKernel(latest.getKernel(), latest.getKernelLength(), n, stagger);
    convolvers.publishSpare();
}

int SwappableNonUniformConvolver::getLatestBlockSize() const
{
    std::lock_guard<std::mutex> const lock(writerLock);
    return convolvers.getLatestPublished().getBlockSize();
}

int SwappableNonUniformConvolver::getLatestKernelLength() const
{
    std::lock_guard<std::mutex> const lock(writerLock);
    return convolvers.getLatestPublished().getKernelLength();
}

} // namespace Tavrel
