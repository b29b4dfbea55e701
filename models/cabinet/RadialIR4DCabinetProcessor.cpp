/*
 * Convolves a mono signal with the response at one microphone position and delays it by the time
 * of flight plus the owner's delay. Position, grid and rate changes go to the source, which posts
 * a kernel request; the finished kernel comes back through setKernel(), while the delay goes
 * straight to the chain and may take effect before the matching kernel.
 */
#include "models/cabinet/RadialIR4DCabinetProcessor.h"

#include <algorithm>
#include <cmath>

namespace Tavrel
{

namespace
{

// The distance delay is a time of flight, so both delay stages read between samples.
void withFractionalDelays(IRCabinetProcessor<float>& chain)
{
    chain.delayStage.getActive().setFractionalDelay(true);
    chain.delayStage.getStandby().setFractionalDelay(true);
}

} // namespace

// The source's constructor already builds a kernel and hands it to setKernel(), so chain must be
// declared, and thereby constructed, before source.
RadialIR4DCabinetProcessor::RadialIR4DCabinetProcessor(const IRHandler* handler, float sampleRate, float areaSize,
                                                       float originX, float originY)
    : SpecializedAudioProcessor<float>(1, 1, sampleRate),
      chain(sampleRate),
      source(handler, sampleRate, areaSize, originX, originY, *this)
{
    withFractionalDelays(chain);
    prepareDelayLines();
    applyDelay();
}

// Members go in reverse order: source leaves the rebuild thread while chain, which receives its
// kernels, still exists.
RadialIR4DCabinetProcessor::~RadialIR4DCabinetProcessor() = default;

// Called with the source's build lock held, so calling rebuildNow() from here would deadlock.
void RadialIR4DCabinetProcessor::setKernel(const float* kernel, int length)
{
    chain.setKernel(kernel, length);
}

void RadialIR4DCabinetProcessor::prepareDelayLines()
{
    // A few samples beyond the longest delay for the interpolated read.
    double const samples = std::ceil(static_cast<double>(maximumDelayInMillis) * getSampleRate() / 1000.0);
    // At 48000 Hz, 50 ms is 2400 samples, so 2404 are requested; a NaN or absurd rate requests 0
    // instead of reaching the cast.
    int const needed = samples > 0.0 && samples < 1.0e7 ? static_cast<int>(samples) + 4 : 0;
    chain.delayStage.getActive().ensureBufferSize(needed);
    chain.delayStage.getStandby().ensureBufferSize(needed);
}

void RadialIR4DCabinetProcessor::applyDelay()
{
    float const ms = source.getDelayInMillis() + userDelay.load(std::memory_order_relaxed);
    // A 35 ms flight plus a 20 ms owner's delay is held at 50 ms.
    float const delay = ms > 0.0f ? std::min(ms, maximumDelayInMillis) : 0.0f; // also NaN
    if (delay != appliedDelay)
        chain.setDelayInMillis(delay);
    appliedDelay = delay;
}

void RadialIR4DCabinetProcessor::refreshState()
{
    source.refreshState();
    applyDelay();
}

void RadialIR4DCabinetProcessor::refreshWeights()
{
    if (const IRHandler* grid = source.getIRHandler())
        source.position.refreshWeights(*grid);
}

void RadialIR4DCabinetProcessor::refreshIR()
{
    source.refreshIR();
    applyDelay();
}

void RadialIR4DCabinetProcessor::setIRHandler(const IRHandler* handler)
{
    if (source.setIRHandler(handler))
        applyDelay();
}

void RadialIR4DCabinetProcessor::setUserDelayInMillis(float ms)
{
    // The value goes in before the flag: the release store pairs with the acquire in
    // onProcessMono(), so a block that sees the flag also sees this value.
    userDelay.store(ms, std::memory_order_relaxed);
    userDelayChanged.store(true, std::memory_order_release);
}

void RadialIR4DCabinetProcessor::onSampleRateChange(float rate)
{
    chain.setSampleRate(rate);
    prepareDelayLines();
    source.setSampleRate(rate);
    // Playback is being prepared: the kernel for the new rate is built here, before the first block.
    source.rebuildNow();
    applyDelay();
}

void RadialIR4DCabinetProcessor::onBlockSizeChange(int n)
{
    chain.setBlockSize(n);
    prepareDelayLines();
    source.startRebuildThread();
}

void RadialIR4DCabinetProcessor::onMemoryReset()
{
    refreshIR();
    chain.resetMemory();
}

bool RadialIR4DCabinetProcessor::onMemoryResetStep(int step)
{
    if (step == 0)
        refreshIR();
    return chain.resetMemoryStep(step);
}

bool RadialIR4DCabinetProcessor::takePendingIRHandler()
{
    if (!source.takePendingHandler())
        return false;
    applyDelay();
    return true;
}

void RadialIR4DCabinetProcessor::onProcessMono(float* in, float* out, int n)
{
    bool const newGrid = source.takePendingHandler();
    // A new grid short-circuits the exchange and leaves the flag set; a later block then applies
    // the delay again, which sends nothing if it is unchanged.
    if (newGrid || userDelayChanged.exchange(false, std::memory_order_acquire))
        applyDelay();
    chain.processMono(in, out, n);
}

} // namespace Tavrel
