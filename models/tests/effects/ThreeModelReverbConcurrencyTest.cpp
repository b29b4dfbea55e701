// Under test: BrevantiReverb.
// Parameter and model changes from another thread while the audio thread processes: they reach
// the models only at the start of a block, so the sanitizer sees no race and the output stays
// finite. Runs under ThreadSanitizer in CI.

#include "models/effects/BrevantiReverb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

TEST(ThreeModelReverbConcurrency, ParametersAndModelsChangeWhileItProcesses)
{
    Tavrel::BrevantiReverb reverb("Reverb", 44100.0f);
    reverb.setSampleRate(48000.0f);
    reverb.setBlockSize(64);
    reverb.setRoutingMode(Tavrel::AudioProcessor::RoutingMode::Stereo);

    std::atomic<bool> done{false};
    std::thread setter([&] {
        Tavrel::Variant const names[3] = {Tavrel::Variant(Tavrel::String("Chamber")),
                                          Tavrel::Variant(Tavrel::String("Studio")),
                                          Tavrel::Variant(Tavrel::String("Digital"))};
        Tavrel::String const key("Model");
        for (int k = 0; k < 3000; ++k)
        {
            int const index = 1 + k % 9;
            reverb.setParameterValue(index, static_cast<float>(k % 13) / 12.0f);
            if (k % 50 == 0)
                reverb.setMetadataValue(key, names[(k / 50) % 3]);
        }
        done.store(true);
    });

    std::vector<double> l(64), r(64);
    bool finite = true;
    int blocks = 0;
    while (!done.load() || blocks < 100)
    {
        for (int i = 0; i < 64; ++i)
        {
            l[static_cast<std::size_t>(i)] = std::sin(0.01 * (blocks * 64 + i));
            r[static_cast<std::size_t>(i)] = -l[static_cast<std::size_t>(i)];
        }
        reverb.processStereo(l.data(), r.data(), l.data(), r.data(), 64);
        for (int i = 0; i < 64; ++i)
            finite = finite && std::isfinite(l[static_cast<std::size_t>(i)])
                     && std::isfinite(r[static_cast<std::size_t>(i)]);
        ++blocks;
    }
    setter.join();
    EXPECT_TRUE(finite);
    // The last request wins once a block has run.
    reverb.setMetadataValue(Tavrel::String("Model"), Tavrel::Variant(Tavrel::String("Chamber")));
    reverb.processStereo(l.data(), r.data(), l.data(), r.data(), 64);
    EXPECT_EQ(reverb.getActiveModel(), &reverb.getChamber());
}
