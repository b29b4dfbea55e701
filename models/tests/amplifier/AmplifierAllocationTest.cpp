// Under test: BrevantiLumoOverdrive.
// Once the amplifier is prepared, nothing on the audio path allocates: blocks in every channel and
// circuit mode, control changes (including re-factorisations and crossfades), speaker-load
// changes, memory resets and blocks of the other sample type. (Outside sanitizer builds the
// counter sees the C allocator too.) And a construction that runs out of memory throws and
// leaves nothing behind.

#include "models/amplifier/gen1/BrevantiLumoOverdriveAmplifier.h"
#include "models/tests/AmplifierTestSignals.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using Tavrel::BrevantiLumoOverdrive;
using Amp = BrevantiLumoOverdrive;
using P = Amp::Parameters;
constexpr float rate = 176400.0f;
constexpr int blockSize = 512;
} // namespace

TEST(AmplifierAllocation, TheAudioPathAllocatesNothing)
{
    auto amp = std::make_unique<Amp>("Amp", 44100.0f);
    amp->setSampleRate(rate);
    amp->setBlockSize(blockSize);

    std::vector<double> x = AmplifierTestSignals::pluckedGuitar(rate, 0.5, 0.3);
    std::vector<double> y(x.size());
    std::vector<float> xf(blockSize), yf(blockSize);
    Tavrel::SpeakerReactiveLoad cabinet = Amp::defaultSpeakerLoad;
    cabinet.R3 = 30.0;

    long allocations = 0;
    {
        TestAllocations::Scope scope;
        std::size_t position = 0;
        auto block = [&] {
            if (position + blockSize > x.size())
                position = 0;
            amp->processMono(x.data() + position, y.data() + position, blockSize);
            position += blockSize;
        };
        for (float channel : {1.0f, 0.0f})
            for (float circuit : {0.0f, 0.5f, 1.0f})
            {
                amp->setParameterValue(P::Channel, channel);
                amp->setParameterValue(P::Circuit, circuit);
                for (int k = 0; k < 4; ++k)
                    block();
            }
        amp->setParameterValue(P::Circuit, 0.0f);
        for (float channel : {1.0f, 0.0f})
        {
            amp->setParameterValue(P::Channel, channel);
            for (int parameter = 0; parameter < Amp::numParameters; ++parameter)
            {
                if (parameter == P::Channel || parameter == P::Circuit || parameter == P::Status)
                    continue;
                for (float v : {0.1f, 0.9f, amp->getParameterDefaultValue(parameter)})
                {
                    amp->setParameterValue(parameter, v);
                    block();
                }
            }
        }
        amp->setParameterValue(P::Status, 0.0f);
        block();
        amp->setParameterValue(P::Status, 1.0f);
        amp->setSpeakerLoad(cabinet);
        for (int k = 0; k < 80; ++k) // through the whole 150 ms crossfade
            block();
        amp->setSpeakerLoad(Amp::defaultSpeakerLoad);
        block();
        amp->resetMemory();
        block();
        for (int i = 0; i < blockSize; ++i)
            xf[static_cast<std::size_t>(i)] = static_cast<float>(x[static_cast<std::size_t>(i)]);
        amp->processMono(xf.data(), yf.data(), blockSize);
        amp->processMono(xf.data(), xf.data(), blockSize);
        allocations = scope.allocations();
    }
    EXPECT_EQ(allocations, 0);
    {
        TestAllocations::Scope control; // the hook is live in this program
        auto probe = std::make_unique<int>(1);
        EXPECT_EQ(control.allocations(), 1);
    }
    EXPECT_TRUE(AmplifierTestSignals::allFinite(y));
    EXPECT_GT(AmplifierTestSignals::rms(y), 1e-4);
}

TEST(AmplifierAllocation, AFailedConstructionThrowsAndReleasesEverything)
{
    delete new Amp("Amp", 44100.0f); // the process-wide power-tube tables exist from here on
    long total = 0;
    {
        TestAllocations::Scope scope;
        delete new Amp("Amp", 44100.0f);
        total = scope.allocations();
        EXPECT_EQ(scope.outstanding(), 0);
    }
    ASSERT_GT(total, 10);
    // Every early allocation, then a spread over the rest.
    std::vector<long> failures;
    for (long k = 0; k < 40 && k < total; ++k)
        failures.push_back(k);
    for (long k = 40; k < total; k += total / 60 + 1)
        failures.push_back(k);
    for (long k : failures)
    {
        SCOPED_TRACE(k);
        TestAllocations::Scope scope(k);
        bool threw = false;
        try
        {
            delete new Amp("Amp", 44100.0f);
        }
        catch (const std::bad_alloc&)
        {
            threw = true;
        }
        EXPECT_EQ(scope.outstanding(), 0);
        EXPECT_TRUE(threw) << "the failure reaches the caller";
    }
}
