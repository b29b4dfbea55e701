/*
 * Each change fills the spare convolver completely and then publishes it, taking whichever of
 * kernel and block size did not change from the latest published one. writerLock spans that whole
 * read, build and publish, so that two writers never fill the same spare.
 */
#include "tavrel_dsp/convolution/SwappableFFTConvolver.h"

namespace Tavrel
{

void SwappableFFTConvolver::setKernel(float const* kernel, int length, float threshold)
{
    std::lock_guard<std::mutex> const lock(writerLock);
    int const blockSize = convolvers.getLatestPublished().getBlockSize();
    convolvers.getSpare().setKernel(kernel, length, blockSize, threshold);
    convolvers.publishSpare();
}

void SwappableFFTConvolver::setDiracKernel()
{
    // Takes no lock here: setKernel() locks writerLock, which is not recursive.
    setKernel(Convolver::dirac, Convolver::diracLength, 0.0f);
}

void SwappableFFTConvolver::setBlockSize(int n)
{
    std::lock_guard<std::mutex> const lock(writerLock);
    Convolver const& latest = convolvers.getLatestPublished();
    // The latest kernel is already trimmed; it is only read here (the audio thread never writes it).
    convolvers.getSpare().setKernel(latest.getKernel(), latest.getKernelLength(), n, 0.0f);
    convolvers.publishSpare();
}

int SwappableFFTConvolver::getLatestBlockSize() const
{
    std::lock_guard<std::mutex> const lock(writerLock);
    // May differ from the block size in use while the published convolver still waits to be taken.
    return convolvers.getLatestPublished().getBlockSize();
}

int SwappableFFTConvolver::getLatestKernelLength() const
{
    std::lock_guard<std::mutex> const lock(writerLock);
    return convolvers.getLatestPublished().getKernelLength();
}

} // namespace Tavrel
