// Under test: SarvikAudioProcessor.

#include "Source/core/tests/MainChainTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace MainChainTest;
using Chain = SarvikAudioProcessor;
using Tavrel::Variant;

// Slots are filled, emptied and reordered, cabinets switch type and model, and section and cabinet
// switches change, while the audio thread processes blocks. A module is deleted as soon as the chain
// has let go of it: the slot operations return only when no block can still be inside it.
TEST(MainChainConcurrency, SlotAndCabinetChangesWhileBlocksRun)
{
    TestCabinets cabinets;
    Chain chain(cabinets, 44100.0f);
    chain.setSampleRate(48000.0f);
    chain.setBlockSize(64);

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        std::vector<double> inL(64), inR(64), outL(64), outR(64);
        long k = 0;
        while (!stop.load(std::memory_order_acquire))
        {
            for (int i = 0; i < 64; ++i, ++k)
                inL[i] = inR[i] = 0.1 * std::sin(0.01 * static_cast<double>(k));
            long const b = blocks.load(std::memory_order_relaxed);
            if (b % 3 == 0)
                chain.processStereo(inL.data(), inR.data(), outL.data(), outR.data(), 64);
            else if (b % 3 == 1)
                chain.processMonoToStereo(inL.data(), outL.data(), outR.data(), 64);
            else
                chain.processMono(inL.data(), outL.data(), 64);
            for (int i = 0; i < 64; ++i)
                if (!std::isfinite(outL[i]))
                    finite.store(false);
            blocks.fetch_add(1, std::memory_order_release);
        }
    });

    std::unique_ptr<TestInstance> slots[Chain::numSlots];
    for (int round = 0; round < 150; ++round)
    {
        int const stomp = round % 4;
        int const effect = 10 + round % 3;
        if (slots[stomp])
        {
            chain.removeProcessor(stomp);
            slots[stomp].reset(); // freed at once: no block may still use it
        }
        else
        {
            slots[stomp] = makeModule(round % 2 == 0);
            chain.setProcessor(stomp, slots[stomp].get());
        }
        if (round % 5 == 0)
        {
            chain.setProcessor(8, nullptr);
            chain.removeProcessor(8);
            slots[8] = makeAmplifier();
            chain.setProcessor(8, slots[8].get());
        }
        if (slots[effect])
        {
            chain.removeProcessor(effect);
            slots[effect].reset();
        }
        else
        {
            slots[effect] = makeEffect();
            chain.setProcessor(effect, slots[effect].get());
        }
        // Reorder the stomp boxes; the instances travel with their slots.
        chain.moveProcessor(0, 3);
        std::unique_ptr<TestInstance> moved[4];
        for (int k = 0; k < 4; ++k)
            for (int s = 0; s < 4; ++s)
                if (slots[s] && chain.getInstance(k) == slots[s].get())
                    moved[k] = std::move(slots[s]);
        for (int k = 0; k < 4; ++k)
            slots[k] = std::move(moved[k]);

        chain.setMetadataValue(Chain::Metadata::Cab1Type, Variant(round % 2 ? "Cab1TypeExternal" : "Cab1TypeInternal"));
        chain.setMetadataValue(Chain::Metadata::Cab2Model, Variant(round % 3 ? "Alpha" : "Broken"));
        chain.setParameterValue(Chain::Parameters::CabsBalance, static_cast<float>(round % 3) * 0.5f);
        chain.setParameterValue(Chain::Parameters::CabsProcessingMode, static_cast<float>(round % 2));
        chain.setParameterValue(round % 4, round % 8 < 4 ? 0.0f : 1.0f);

        // Let a few blocks run between rounds.
        long const seen = blocks.load(std::memory_order_acquire);
        while (blocks.load(std::memory_order_acquire) < seen + 2)
            std::this_thread::yield();
    }
    stop.store(true, std::memory_order_release);
    audio.join();

    for (int k = 0; k < Chain::numSlots; ++k)
        if (slots[k])
            chain.removeProcessor(k);
    EXPECT_GT(blocks.load(), 300);
    EXPECT_TRUE(finite.load());
}
