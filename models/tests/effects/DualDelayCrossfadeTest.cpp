// Under test: DualDelay.
// The dual delay as the rack runs it: two delays in a 400 ms linear crossfader whose delay times
// and note values are faded, the fading-in delay taking over the running one's memory. A change of
// a faded parameter must carry on the repeats already running: while the fade runs the output is
// the running delay's output faded into that of a delay that took the new value at once, and after
// the swap it is the latter's. The fading-in delay's copy of the memory is spread over the blocks
// before the fade, which starts a few milliseconds after the change.

#include "models/effects/DualDelay.h"

#include "tavrel_audio/processors/SpecializedAudioProcessorCrossfader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

using Tavrel::DualDelay;
using P = DualDelay::Parameters;
using Crossfader = Tavrel::SpecializedAudioProcessorCrossfader<double>;
using Instance = Crossfader::Instance;
using Routing = Tavrel::AudioProcessor::RoutingMode;

constexpr float rate = 44100.0f;
constexpr int blockSize = 256;
constexpr float fadeMs = 400.0f;

/** The settings both delays start from: about 250 ms on A and 180 ms on B, strong feedback. */
void configure(Tavrel::ProgrammableSpecializedAudioProcessor<double>& d, char const* model)
{
    d.setBlockSize(blockSize);
    d.setRoutingMode(Routing::Stereo);
    d.setMetadataValue(DualDelay::Metadata::Model, Tavrel::Variant(Tavrel::String(model)));
    d.setParameterValue(P::DelayTimeA, 0.35f);
    d.setParameterValue(P::DelayTimeB, 0.3f);
    d.setParameterValue(P::FeedbackA, 0.7f);
    d.setParameterValue(P::FeedbackB, 0.6f);
    d.setParameterValue(P::MixA, 0.8f);
    d.setParameterValue(P::MixB, 0.8f);
}

std::unique_ptr<Crossfader> makeRackDelay(char const* model)
{
    Tavrel::AutoPointer<Instance, Tavrel::ObjectAllocator> active(new DualDelay("Dual Delay", rate));
    Tavrel::AutoPointer<Instance, Tavrel::ObjectAllocator> standby(new DualDelay("Dual Delay", rate));
    auto c = std::make_unique<Crossfader>(std::move(active), std::move(standby), fadeMs, Tavrel::ScaleType::Linear);
    for (int index : {P::DelayTimeA, P::DelayTempoA, P::DelayTimeB, P::DelayTempoB})
        c->addCrossfadedParameter(index);
    c->setCopyMemoryOnCrossfade(true);
    configure(*c, model);
    return c;
}

std::unique_ptr<DualDelay> makePlainDelay(char const* model)
{
    auto d = std::make_unique<DualDelay>("Dual Delay", rate);
    configure(*d, model);
    return d;
}

/** A plucked note at the start (an A4 dying away over some 50 ms), silence after. */
double pluck(long n)
{
    if (n >= 4410)
        return 0.0;
    double const t = static_cast<double>(n) / static_cast<double>(rate);
    return std::sin(2.0 * 3.141592653589793 * 440.0 * t) * std::exp(-t / 0.012) * 0.8;
}

struct Render
{
    std::vector<double> left, right;
    int fadeBlock = -1; ///< a crossfader's: the block in which the change's fade began
};

/** Plays the pluck through `d` for `blocks` blocks; before block `changeBlock` the parameter is set. */
Render play(Tavrel::ProgrammableSpecializedAudioProcessor<double>& d, int blocks, int changeBlock, int index,
            float value)
{
    Render r;
    std::vector<double> inL(blockSize), inR(blockSize), outL(blockSize), outR(blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        if (b == changeBlock)
            d.setParameterValue(index, value);
        for (int i = 0; i < blockSize; ++i)
            inL[static_cast<std::size_t>(i)] = inR[static_cast<std::size_t>(i)] =
                pluck(static_cast<long>(b) * blockSize + i);
        d.processStereo(inL.data(), inR.data(), outL.data(), outR.data(), blockSize);
        if (auto const* fader = dynamic_cast<Crossfader const*>(&d);
            fader != nullptr && changeBlock >= 0 && b >= changeBlock && r.fadeBlock < 0 && fader->isCrossfading()
            && !fader->isCopyingMemory())
            r.fadeBlock = b;
        r.left.insert(r.left.end(), outL.begin(), outL.end());
        r.right.insert(r.right.end(), outR.begin(), outR.end());
    }
    return r;
}

TEST(DualDelayCrossfade, FadedChangesCarryOnTheRunningRepeats)
{
    struct Case
    {
        char const* what;
        int index;
        float value;
    };
    Case const cases[] = {
        {"note value while tempo sync is off (same delay)", P::DelayTempoA, 0.8f},
        {"delay time A a little longer", P::DelayTimeA, 0.352f},
        {"delay time B a little shorter", P::DelayTimeB, 0.298f},
        {"delay time A much longer", P::DelayTimeA, 0.45f},
    };
    int const changeBlock = 190;          // 1.1 s: four repeats of A running, none on a block boundary
    int const blocks = changeBlock + 260; // the fade (69 blocks) and 1.1 s after the swap
    long const changeAt = static_cast<long>(changeBlock) * blockSize;
    long const fadeLength = static_cast<long>(std::ceil(fadeMs * rate / 1000.0f));
    // The memory copy ahead of the fade takes at most this many blocks (50 ms).
    int const copyBlocks = static_cast<int>(std::ceil(0.05 * rate / blockSize));

    for (char const* model : {"Analog", "Digital"})
    {
        for (Case const& c : cases)
        {
            SCOPED_TRACE(std::string(model) + ": " + c.what);
            auto rack = makeRackDelay(model);
            auto unchanged = makePlainDelay(model);
            auto jumped = makePlainDelay(model);
            Render const out = play(*rack, blocks, changeBlock, c.index, c.value);
            ASSERT_GE(out.fadeBlock, changeBlock);
            ASSERT_LE(out.fadeBlock, changeBlock + copyBlocks);
            long const fadeAt = static_cast<long>(out.fadeBlock) * blockSize;
            Render const old = play(*unchanged, blocks, -1, c.index, c.value);
            Render const fresh = play(*jumped, blocks, out.fadeBlock, c.index, c.value);
            ASSERT_FALSE(rack->isCrossfading());

            // Loudness of the repeats around the change, for the tolerance.
            double peak = 0.0;
            for (long n = changeAt; n < static_cast<long>(out.left.size()); ++n)
                peak = std::max({peak, std::abs(old.left[static_cast<std::size_t>(n)]),
                                 std::abs(old.right[static_cast<std::size_t>(n)])});
            ASSERT_GT(peak, 0.05) << "repeats are running across the change";

            double worst = 0.0;
            long worstAt = 0;
            for (long n = changeAt; n < static_cast<long>(out.left.size()); ++n)
            {
                double const g =
                    std::clamp(static_cast<double>(n - fadeAt) / static_cast<double>(fadeLength), 0.0, 1.0);
                auto const i = static_cast<std::size_t>(n);
                for (auto ch : {&Render::left, &Render::right})
                {
                    double const expected = (1.0 - g) * (old.*ch)[i] + g * (fresh.*ch)[i];
                    double const e = std::abs((out.*ch)[i] - expected);
                    if (e > worst)
                    {
                        worst = e;
                        worstAt = n;
                    }
                }
            }
            EXPECT_LT(worst, 0.01 * peak)
                << "worst at " << (worstAt - changeAt) << " samples after the change, the fade " << (fadeAt - changeAt)
                << " samples after it";
        }
    }
}

} // namespace
