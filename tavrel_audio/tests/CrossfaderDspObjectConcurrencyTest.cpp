// Under test: ProcessorCrossfader.
// The DSP-object crossfader with values published on a writer thread while the audio thread runs.

#include "tavrel_audio/processors/ProcessorCrossfader.h"

#include "CrossfaderTestObjects.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using CrossfaderTestObjects::LevelObject;
using CrossfaderTestObjects::PlateStandIn;
using Tavrel::AutoPointer;
using Tavrel::ProcessorCrossfader;
using Tavrel::ScaleType;

template <typename S>
using LevelCrossfader = ProcessorCrossfader<LevelObject<S>, S>;
using PlateCrossfader = ProcessorCrossfader<PlateStandIn, double>;

template <typename S>
std::unique_ptr<LevelCrossfader<S>> makeLevelCrossfader(float rate, float ms, ScaleType curve)
{
    return std::make_unique<LevelCrossfader<S>>(AutoPointer<LevelObject<S>>(new LevelObject<S>(rate)),
                                                AutoPointer<LevelObject<S>>(new LevelObject<S>(rate)), ms, curve);
}

/** The gain sequence of a fade run in blocks, computed from its definition: each block starts at
    t = min(1, position / length), t grows by 1 / length per sample and is held at 1; linear g = t,
    slow start g = t / (9 − 8t). */
template <typename S>
std::vector<S> expectedGains(int length, int blockSize, int blocks, ScaleType curve)
{
    std::vector<S> gains;
    S const increment = S(1) / static_cast<S>(length);
    for (int b = 0; b < blocks; ++b)
    {
        S t = std::min(S(1), static_cast<S>(b * blockSize) * increment);
        for (int i = 0; i < blockSize; ++i)
        {
            gains.push_back(curve == ScaleType::Linear ? t : t / (S(9) - S(8) * t));
            t = std::min(S(1), t + increment);
        }
    }
    return gains;
}

// A writer thread publishes crossfaded values as fast as it can while the audio thread runs blocks.
// Every value that reaches an instance must be one that was published, in publication order, and the
// last one published must arrive. Run under ThreadSanitizer in CI.
TEST(CrossfaderDspObject, PublicationsFromAWriterThreadArriveWhole)
{
    auto crossfader = makeLevelCrossfader<double>(1000.0f, 3.0f, ScaleType::Linear);
    crossfader->addCrossfadedParameter(0);
    crossfader->addCrossfadedParameter(1);
    crossfader->setBlockSize(4);
    constexpr int publications = 20000;
    std::atomic<bool> done{false};

    std::thread writer([&] {
        for (int k = 1; k <= publications; ++k)
        {
            // Parameter 1 carries the negated value of parameter 0, through its own cell.
            crossfader->setParameter(0, static_cast<float>(k));
            crossfader->setParameter(1, static_cast<float>(-k));
        }
        done.store(true, std::memory_order_release);
    });

    std::vector<double> in(4, 1.0), out(4);
    double lastLevel = 0.0, lastAux = 0.0;
    int swaps = 0;
    auto runBlock = [&] {
        LevelObject<double> const* const before = &crossfader->getActive();
        crossfader->process(in.data(), out.data(), 4);
        if (&crossfader->getActive() != before)
            ++swaps;
        // The fade (3 samples) ends within each block, so the active instance holds the values.
        double const level = crossfader->getActive().level, aux = crossfader->getActive().aux;
        EXPECT_GE(level, lastLevel) << "values arrive in publication order";
        EXPECT_LE(aux, lastAux);
        EXPECT_EQ(std::floor(level), level);
        EXPECT_EQ(std::floor(aux), aux);
        lastLevel = level;
        lastAux = aux;
    };
    while (!done.load(std::memory_order_acquire))
        runBlock();
    writer.join();
    for (int i = 0; i < 8; ++i)
        runBlock();
    EXPECT_EQ(static_cast<double>(publications), crossfader->getActive().level) << "the last value counts";
    EXPECT_EQ(-static_cast<double>(publications), crossfader->getActive().aux);
    EXPECT_GT(swaps, 0);
}

} // namespace
