#pragma once

// Helpers of the velvet-noise convolver's tests: a configuration and the response to an impulse
// processed in blocks.

#include "models/cabinet/VelvetNoiseConvolver.h"

#include <algorithm>
#include <vector>

namespace VelvetNoiseTest
{

/** 16000 impulses per second, decay 0.23, at a rate and a length, then the parameters applied. */
inline void configure(Tavrel::VelvetNoiseFFTConvolver<float>& c, float rate, float lengthMs, unsigned seed = 1)
{
    c.sampleRate = rate;
    c.density = 16000;
    c.lengthMs = lengthMs;
    c.decay = 0.23f;
    c.seed = seed;
    c.onParametersUpdate();
}

/** The convolver's output for a unit impulse, `length` samples processed in blocks of `block`. */
inline std::vector<float> impulseResponse(Tavrel::VelvetNoiseFFTConvolver<float>& c, int length, int block)
{
    std::vector<float> out(static_cast<std::size_t>(length), 0.0f);
    std::vector<float> in(static_cast<std::size_t>(length), 0.0f);
    in[0] = 1.0f;
    for (int done = 0; done < length; done += block)
    {
        int const n = std::min(block, length - done);
        c.process(in.data() + done, out.data() + done, n);
    }
    return out;
}

} // namespace VelvetNoiseTest
