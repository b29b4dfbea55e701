#include "models/cabinet/Quilon.h"

#include "tavrel_dsp/memory/AlignedVector.h"

namespace Tavrel
{

namespace
{

float const silentResponse[64] = {};

bool isSilent(float const* response, int n)
{
    for (int i = 0; i < n; ++i)
        if (response[i] != 0.0f)
            return false;
    return true;
}

/** Starts a chain's convolution from silence with its current kernel and block size, so that
    nothing of an earlier rendering (not even a partly filled block) reaches the next one. */
template <typename Chain>
void restartConvolution(Chain& chain)
{
    chain.convolver.setBlockSize(chain.convolver.getLatestBlockSize());
}

} // namespace

template <typename T, int N, InstructionSet Set>
Quilon<T, N, Set>::Consolidator::Consolidator() : processor(44100.0f)
{
    // A delay change reaches the copy at once: it only ever renders offline.
    processor.firstChain.setDelayCrossfadeEnabled(false);
    processor.secondChain.setDelayCrossfadeEnabled(false);
}

template <typename T, int N, InstructionSet Set>
Quilon<T, N, Set>::Consolidator::~Consolidator() = default;

template <typename T, int N, InstructionSet Set>
void Quilon<T, N, Set>::Consolidator::setBlockSize(int n)
{
    if (n == pairBlockSize || n < 1)
        return;
    // Each pair re-partitions its latest kernel, so one published but not yet taken is kept.
    for (SwappableFFTConvolver* pair : {&monoPair, &secondMonoPair, &leftPair, &rightPair})
        pair->setBlockSize(n);
    pairBlockSize = n;
}

template <typename T, int N, InstructionSet Set>
void Quilon<T, N, Set>::Consolidator::publish(SwappableFFTConvolver& pair, float const* response)
{
    if (isSilent(response, consolidationLength))
        pair.setKernel(silentResponse, 64, 0.0f);
    else
        pair.setKernel(response, consolidationLength);
}

template <typename T, int N, InstructionSet Set>
void Quilon<T, N, Set>::Consolidator::consolidate()
{
    Vector<T> impulse(consolidationLength);
    Vector<T> left(consolidationLength);
    Vector<T> right(consolidationLength);
    impulse.data[0] = T(1);

    // The mono response (first chain), with everything the chain does, its processing mode included.
    processor.setBlockSize(consolidationLength);
    restartConvolution(processor.firstChain);
    restartConvolution(processor.secondChain);
    processor.resetMemory();
    processor.processMono(impulse.data, left.data, consolidationLength);
    publish(monoPair, left.data);
    publish(secondMonoPair, left.data);

    // The stereo layout's responses: the first chain from the left input, scaled by 1 − panning,
    // and the second from the right input, scaled by panning. The chains do not mix, so one impulse
    // on both inputs renders both.
    restartConvolution(processor.firstChain);
    restartConvolution(processor.secondChain);
    processor.resetMemory();
    processor.processStereo(impulse.data, impulse.data, left.data, right.data, consolidationLength);
    publish(leftPair, left.data);
    publish(rightPair, right.data);
}

template class Quilon<float, 1, InstructionSet::SSE>::Consolidator;

} // namespace Tavrel
