/*
 * Carries one block through the stages in place, so each stage reads what the one before it left
 * in L and R. The routing picks the mono or stereo entries on the input side; in routing 1 the
 * chain call is where one channel becomes two. The output side then needs only two cases, mono and
 * stereo, and the non-finite guard comes last, after the metronome.
 */
#include "Source/core/SarvikBlockRouting.h"

#include <cmath>

namespace
{

void scale(float* x, int n, float gain)
{
    for (int i = 0; i < n; ++i)
        x[i] *= gain;
}

void sidechain(Tavrel::AudioProcessor& chain, int channel, float const* x, int n, float rate)
{
    Tavrel::AudioProcessor::SidechainBuffer buffer;
    buffer.data = x;
    buffer.numSamples = n;
    buffer.sampleRate = rate;
    buffer.isDouble = false;
    chain.setSidechainInput(channel, buffer);
}

} // namespace

bool SarvikBlockRouting::passesNonFiniteGuard(float* channel, int n)
{
    // One NaN or infinity makes the whole sum non-finite, so the usual block costs one pass and no
    // test per sample. Finite samples can overflow it too: 3e38 + 3e38 exceeds the float maximum
    // of about 3.4e38, and the result is false with every sample kept. With n = 0 the sum is 0 and
    // the channel passes.
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += channel[i];
    if (std::isfinite(sum))
        return true;
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(channel[i]))
            channel[i] = 0.0f;
    return false;
}

bool SarvikBlockRouting::process(Stages const& s, int routingMode, float inputGain, float outputGain, float* L,
                                 float* R, int numOutputs, int n, float sampleRate)
{
    bool const stereoOut = numOutputs >= 2 && R != nullptr;
    // A request for routing 2 with one output, or with a null R, becomes 0, so R is never touched
    // in that case.
    int const routing = stereoOut ? routingMode : 0;

    // Runs before the input gain, so it sees the host's level, and on the left channel only, in
    // every routing.
    s.inputPeakHolder->hold(L, n);

    if (routing == 2)
    {
        scale(L, n, inputGain);
        scale(R, n, inputGain);
        s.inputMeterLeft->rectifyAndProcess(L, n);
        s.inputMeterRight->rectifyAndProcess(R, n);
        s.tuner->processStereo(L, R, L, R, n);
        // The sidechain is tapped after the gain and the tuner, but ahead of the transposer and
        // the gates.
        sidechain(*s.chain, 0, L, n, sampleRate);
        sidechain(*s.chain, 1, R, n, sampleRate);
        s.preTransposer->processStereo(L, R, L, R, n);
        s.noiseGateLeft->processMono(L, L, n);
        s.noiseGateRight->processMono(R, R, n);
        s.chain->processStereo(L, R, L, R, n);
    }
    else
    {
        scale(L, n, inputGain);
        s.inputMeterLeft->rectifyAndProcess(L, n);
        s.inputMeterRight->setMemory(0.0f);
        s.tuner->processMono(L, L, n);
        sidechain(*s.chain, 0, L, n, sampleRate);
        s.preTransposer->processMono(L, L, n);
        s.noiseGateLeft->processMono(L, L, n);
        if (routing == 1)
            s.chain->processMonoToStereo(L, L, R, n);
        else
            s.chain->processMono(L, L, n);
    }

    if (routing == 0)
    {
        s.postTransposer->processMono(L, L, n);
        scale(L, n, outputGain);
        s.outputMeterLeft->rectifyAndProcess(L, n);
        s.outputMeterRight->setMemory(s.outputMeterLeft->getMemory());
        if (!stereoOut)
        {
            s.metronome->processMono(L, L, n);
            return !passesNonFiniteGuard(L, n);
        }
        // R is filled even when a looper follows, because without one this copy is the right
        // output.
        for (int i = 0; i < n; ++i)
            R[i] = L[i];
        if (s.looper != nullptr)
            s.looper->process(L, L, L, R, n);
    }
    else
    {
        s.postTransposer->processStereo(L, R, L, R, n);
        scale(L, n, outputGain);
        scale(R, n, outputGain);
        s.outputMeterLeft->rectifyAndProcess(L, n);
        s.outputMeterRight->rectifyAndProcess(R, n);
        if (s.looper != nullptr)
            s.looper->process(L, R, L, R, n);
    }
    s.metronome->processStereo(L, R, L, R, n);

    // Both channels are cleaned, so that no NaN or infinity ever reaches the host.
    bool const leftPasses = passesNonFiniteGuard(L, n);
    // Both results are computed before they are combined; calling the guard inside the && would
    // skip the right channel whenever the left one fails.
    bool const rightPasses = passesNonFiniteGuard(R, n);
    return !(leftPasses && rightPasses);
}
