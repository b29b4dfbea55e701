/*
 * Carries out sample-rate and block-size changes: each setter skips an equal value, asks a hook
 * that may refuse, stores the value and then calls two notification hooks.
 */
#include "tavrel_audio/processors/AudioComponent.h"

namespace Tavrel
{

void AudioComponent::setSampleRate(float rate)
{
    if (rate == sampleRate)
        return;
    if (!onSampleRateChangeRequested(rate).success)
        return;
    // Saved before the store, because the second notification needs it afterwards.
    float const oldRate = sampleRate;
    sampleRate = rate;
    onSampleRateChange(rate);
    onSampleRateChange(oldRate, rate);
}

void AudioComponent::setBlockSize(int size)
{
    if (size == blockSize)
        return;
    if (!onBlockSizeChangeRequested(size).success)
        return;
    int const oldSize = blockSize;
    blockSize = size;
    onBlockSizeChange(size);
    onBlockSizeChange(oldSize, size);
}

Result AudioComponent::onSampleRateChangeRequested(float)
{
    return Result::ok();
}

Result AudioComponent::onBlockSizeChangeRequested(int)
{
    return Result::ok();
}

} // namespace Tavrel
