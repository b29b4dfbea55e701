// Under test: DualDelay.
// The dual delay's tempo from another thread: a host thread changes the tempo over the whole range
// the application allows (2 to 960 BPM) while the audio thread processes blocks with tempo sync on
// and the longest note values. Run under ThreadSanitizer (and AddressSanitizer) in CI: the tempo
// reaches the engines only at a block start, no line is resized or freed under the audio thread,
// and the output stays finite.

#include "models/effects/DualDelay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{

using Tavrel::DualDelay;
using Tavrel::LabDelayV2;
using P = DualDelay::Parameters;

} // namespace

TEST(DualDelayTempoConcurrency, TempoFromAnotherThreadReachesTheEnginesAtABlockStartWithoutResizingTheLines)
{
    constexpr int n = 64;
    DualDelay d("Dual Delay", 48000.0f);
    d.setSampleRate(48000.0f);
    d.setBlockSize(n);
    d.setRoutingMode(Tavrel::AudioProcessor::RoutingMode::Stereo);
    d.setParameterValue(P::BpmSync, 1.0f);
    d.setParameterValue(P::DelayTempoA, 1.0f);  // three whole notes
    d.setParameterValue(P::DelayTempoB, 0.97f); // two whole notes
    d.setParameterValue(P::FeedbackA, 0.9f);
    std::vector<double> l(n), r(n);
    d.processStereo(l.data(), r.data(), l.data(), r.data(), n);

    int sizes[2][2];
    for (int e = 0; e < 2; ++e)
        for (int c = 0; c < 2; ++c)
            sizes[e][c] = (e == 0 ? d.getEngineA() : d.getEngineB()).getDelayLine(c).getSize();

    std::atomic<bool> stop{false};
    std::thread host([&] {
        float const tempos[] = {100.0f, 60.0f, 2.0f, 40.0f, 960.0f, 20.0f, 120.0f, 3.5f};
        for (int k = 0; !stop.load(std::memory_order_relaxed); ++k)
        {
            d.setBpm(tempos[k % 8]);
            std::this_thread::yield();
        }
    });

    bool finite = true;
    for (int b = 0; b < 400; ++b)
    {
        for (int i = 0; i < n; ++i)
        {
            l[static_cast<std::size_t>(i)] = std::sin(0.05 * (b * n + i));
            r[static_cast<std::size_t>(i)] = 0.5 * l[static_cast<std::size_t>(i)];
        }
        d.processStereo(l.data(), r.data(), l.data(), r.data(), n);
        for (int i = 0; i < n; ++i)
            finite = finite && std::isfinite(l[static_cast<std::size_t>(i)])
                     && std::isfinite(r[static_cast<std::size_t>(i)]);
        // Whatever the tempo, every delay lies inside its line.
        for (LabDelayV2 const* e : {&d.getEngineA(), &d.getEngineB()})
            for (int c = 0; c < 2; ++c)
                ASSERT_LT(e->getDelayLine(c).getDelayInSamples(), e->getDelayLine(c).getSize());
    }
    stop.store(true);
    host.join();
    EXPECT_TRUE(finite);

    for (int e = 0; e < 2; ++e)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ((e == 0 ? d.getEngineA() : d.getEngineB()).getDelayLine(c).getSize(), sizes[e][c]) << e << c;

    // Handed over, not applied: the engines take a tempo with the next block.
    d.setBpm(100.0f);
    d.setParameterValue(P::DelayTempoA, 0.5f); // a quarter note
    d.setBpm(50.0f);
    d.processStereo(l.data(), r.data(), l.data(), r.data(), n);
    EXPECT_EQ(d.getEngineA().getBpm(), 50.0f);
    EXPECT_EQ(d.getEngineB().getBpm(), 50.0f);
    EXPECT_EQ(d.getEngineA().getDelayLine(0).getDelayInSamples(), 57600); // 1200 ms at 48 kHz
}
