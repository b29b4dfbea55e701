#pragma once

// Helpers of the stereo effects' tests: an effect prepared as a host prepares it, and noise.

#include "tavrel_audio/processors/AudioProcessor.h"

#include <memory>
#include <random>
#include <vector>

namespace EffectTest
{

/** An effect built at 44.1 kHz, then moved to the rate, 256-sample blocks, stereo routing. */
template <typename Effect>
std::unique_ptr<Effect> makeStereo(const char* name, float rate)
{
    auto e = std::make_unique<Effect>(name, 44100.0f);
    e->setSampleRate(rate);
    e->setBlockSize(256);
    e->setRoutingMode(Tavrel::AudioProcessor::RoutingMode::Stereo);
    return e;
}

/** n samples of uniform noise in ±0.5, the same for the same seed. */
inline std::vector<double> noise(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (double& v : x)
        v = u(gen);
    return x;
}

} // namespace EffectTest
