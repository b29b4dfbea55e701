// Under test: IRCabinetProcessor.
// The impulse-response chain under the IR mixer: neutral chain, kernel hand-over, delay with and
// without crossfade, resonance blend, memory reset, block-size rounding, long blocks, the dual
// channel pair's panning, and no allocation while processing.

#include "models/cabinet/IRCabinetProcessor.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using Chain = Tavrel::IRCabinetProcessor<float>;
using Dual = Tavrel::IRCabinetDualChannelProcessor<float>;

namespace
{

std::vector<float> noise(int n, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v)
        x = d(generator);
    return v;
}

std::vector<float> run(Chain& chain, std::vector<float> in, int block)
{
    std::vector<float> out(in.size());
    for (std::size_t offset = 0; offset < in.size(); offset += static_cast<std::size_t>(block))
    {
        int const n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), in.size() - offset));
        chain.processMono(in.data() + offset, out.data() + offset, n);
    }
    return out;
}

/** The reference of a neutral chain: the two fixed filters alone, in double-precision state. */
std::vector<float> filtersOnly(std::vector<float> const& in, float rate)
{
    Tavrel::VicanekFilter<float> hp, lp;
    hp.initialize(rate, 10.0f, 0.70710677f, 1.0f, 1);
    lp.initialize(rate, 22000.0f, 0.70710677f, 1.0f, 0);
    std::vector<float> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        out[i] = lp.process(hp.process(in[i]));
    return out;
}

void expectNear(std::vector<float> const& a, std::vector<float> const& b, float tolerance)
{
    ASSERT_EQ(a.size(), b.size());
    float worst = 0.0f;
    std::size_t at = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::fabs(a[i] - b[i]) > worst)
        {
            worst = std::fabs(a[i] - b[i]);
            at = i;
        }
    EXPECT_LE(worst, tolerance) << "at sample " << at;
}

/** Index of the largest magnitude. */
std::size_t peakIndex(std::vector<float> const& v)
{
    std::size_t best = 0;
    for (std::size_t i = 1; i < v.size(); ++i)
        if (std::fabs(v[i]) > std::fabs(v[best]))
            best = i;
    return best;
}

} // namespace

TEST(IrMixerChain, NewChainIsTheTwoFixedFiltersOnly)
{
    for (float rate : {44100.0f, 48000.0f})
    {
        SCOPED_TRACE(rate);
        Chain chain(rate);
        chain.setBlockSize(256);
        std::vector<float> const in = noise(3000, 1);
        expectNear(run(chain, in, 256), filtersOnly(in, rate), 2e-6f);

        // Both filters off: the input comes back.
        Chain open(rate);
        open.setBlockSize(256);
        open.setHighPass(10.0f, 0.0f);
        open.setLowPass(22000.0f, 0.0f);
        expectNear(run(open, in, 256), in, 2e-6f);
    }
}

TEST(IrMixerChain, KernelTakesEffectAtTheNextBlock)
{
    Chain chain(44100.0f);
    chain.setBlockSize(64);
    chain.setHighPass(10.0f, 0.0f);
    chain.setLowPass(22000.0f, 0.0f);
    std::vector<float> impulse(64, 0.0f);
    impulse[0] = 1.0f;

    std::vector<float> out(64);
    chain.processMono(impulse.data(), out.data(), 64);
    EXPECT_NEAR(out[0], 1.0f, 1e-6f); // still the unit impulse

    std::vector<float> kernel(100, 0.0f);
    kernel[10] = 0.5f;
    kernel[99] = -0.25f;
    chain.setKernel(kernel.data(), 100);
    EXPECT_EQ(chain.getKernelLength(), 100);
    std::vector<float> in(256, 0.0f);
    in[0] = 1.0f;
    std::vector<float> response = run(chain, in, 64);
    EXPECT_NEAR(response[10], 0.5f, 1e-6f);
    EXPECT_NEAR(response[99], -0.25f, 1e-6f);
    EXPECT_NEAR(response[0], 0.0f, 1e-6f);

    // A kernel of tiny trailing samples is trimmed to 64, never below.
    std::vector<float> quiet(500, 1e-7f);
    quiet[0] = 1.0f;
    chain.setKernel(quiet.data(), 500);
    EXPECT_EQ(chain.getKernelLength(), 64);
    chain.setDiracKernel();
    EXPECT_EQ(chain.getKernelLength(), 64);
}

TEST(IrMixerChain, DelaySwitchesAndCrossfades)
{
    float const rate = 48000.0f;
    Chain chain(rate);
    chain.setBlockSize(128);
    chain.setHighPass(10.0f, 0.0f);
    chain.setLowPass(22000.0f, 0.0f);
    EXPECT_EQ(chain.delayStage.getFadeLength(), 480);

    // 5 ms: 240 samples, reached through a 480-sample fade from the stage's initial 10 ms.
    chain.setDelayInMillis(5.0f);
    std::vector<float> ramp(2048);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i % 997) / 997.0f;
    std::vector<float> out = run(chain, ramp, 128);
    EXPECT_EQ(chain.delayStage.getActive().getParameter(1), 240.0f);
    // The fade runs from the active stage (480 samples) to the standby one (240 samples) with
    // gain i / 480 on the standby; from sample 480 on only the new delay is heard.
    for (std::size_t i = 0; i < 480; ++i)
    {
        float const g = static_cast<float>(i) / 480.0f;
        float const expected = g * (i >= 240 ? ramp[i - 240] : 0.0f);
        ASSERT_NEAR(out[i], expected, 2e-6f) << i;
    }
    for (std::size_t i = 480; i < ramp.size(); ++i)
        ASSERT_NEAR(out[i], ramp[i - 240], 2e-6f) << i;

    // 0 ms: undelayed from the next block on, no fade.
    chain.setDelayInMillis(0.0f);
    std::vector<float> after = run(chain, ramp, 128);
    EXPECT_FALSE(chain.delayStage.isCrossfading());
    expectNear(after, ramp, 2e-6f);

    // Without the crossfade (chains that are rendered offline) the delay applies at once.
    Chain offline(44100.0f);
    offline.setDelayCrossfadeEnabled(false);
    offline.setBlockSize(20000);
    offline.setHighPass(10.0f, 0.0f);
    offline.setLowPass(22000.0f, 0.0f);
    offline.setDelayInMillis(1.0f);
    std::vector<float> impulse(1000, 0.0f);
    impulse[0] = 1.0f;
    std::vector<float> h = run(offline, impulse, 1000);
    EXPECT_EQ(peakIndex(h), 45u); // ceil(44.1)
    EXPECT_NEAR(h[45], 1.0f, 1e-6f);
}

TEST(IrMixerChain, ResonanceMixBlendsDryAndFiltered)
{
    float const rate = 44100.0f;
    std::vector<float> const in = noise(2000, 7);

    Chain full(rate), half(rate), dry(rate);
    for (Chain* c : {&full, &half, &dry})
    {
        c->setBlockSize(200);
        c->setHighPass(10.0f, 0.0f);
        c->setLowPass(22000.0f, 0.0f);
    }
    full.resonanceMix = 1.0f;
    half.resonanceMix = 0.5f;
    std::vector<float> const resonant = run(full, in, 200);
    std::vector<float> const blended = run(half, in, 200);
    std::vector<float> const plain = run(dry, in, 200);
    std::vector<float> average(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        average[i] = 0.5f * (plain[i] + resonant[i]);
    expectNear(blended, average, 3e-6f);
    // The resonance really colours the signal (its gain is about 0.85 at DC and 2 at the top).
    float difference = 0.0f;
    for (std::size_t i = 0; i < in.size(); ++i)
        difference = std::max(difference, std::fabs(resonant[i] - plain[i]));
    EXPECT_GT(difference, 0.1f);
}

TEST(IrMixerChain, MemoryResetForgetsTheStoredSpectra)
{
    Chain chain(44100.0f);
    chain.setBlockSize(64);
    chain.setHighPass(10.0f, 0.0f);
    chain.setLowPass(22000.0f, 0.0f);
    std::vector<float> kernel(300, 0.0f);
    kernel[200] = 1.0f;
    chain.setKernel(kernel.data(), 300);

    std::vector<float> in(64, 0.0f), out(64);
    in[0] = 1.0f;
    chain.processMono(in.data(), out.data(), 64);
    chain.resetMemory();
    // The impulse that entered before the reset never arrives (200 samples later, in a later
    // partition): the output after the reset is silent.
    std::vector<float> silence(64, 0.0f);
    std::vector<float> later;
    for (int b = 0; b < 4; ++b)
    {
        chain.processMono(silence.data(), out.data(), 64);
        later.insert(later.end(), out.begin(), out.end());
    }
    for (std::size_t i = 0; i < later.size(); ++i)
        ASSERT_EQ(later[i], 0.0f) << i;

    // Without the reset the same impulse does arrive there: the check above is not a silent chain.
    Chain twin(44100.0f);
    twin.setBlockSize(64);
    twin.setHighPass(10.0f, 0.0f);
    twin.setLowPass(22000.0f, 0.0f);
    twin.setKernel(kernel.data(), 300);
    twin.processMono(in.data(), out.data(), 64);
    later.clear();
    for (int b = 0; b < 4; ++b)
    {
        twin.processMono(silence.data(), out.data(), 64);
        later.insert(later.end(), out.begin(), out.end());
    }
    EXPECT_NEAR(later[200 - 64], 1.0f, 1e-5f);
}

TEST(IrMixerChain, BlockSizeRounding)
{
    struct Step
    {
        int first, second, expected;
    };
    for (Step s : {Step{512, 480, 512}, {512, 600, 1024}, {64, 64, 64}, {100, 1, 1}, {256, 257, 512}})
    {
        Chain chain(44100.0f);
        chain.setBlockSize(s.first);
        chain.setBlockSize(s.second);
        EXPECT_EQ(chain.getConvolutionBlockSize(), s.expected) << s.first << " then " << s.second;
    }
}

TEST(IrMixerChain, LongerBlocksThanAnnouncedAreProcessedInPieces)
{
    std::vector<float> const in = noise(5000, 3);
    std::vector<float> kernel = noise(700, 4);
    Chain reference(44100.0f), chunked(44100.0f);
    for (Chain* c : {&reference, &chunked})
    {
        c->resonanceMix = 0.3f;
        c->setKernel(kernel.data(), 700);
    }
    reference.setBlockSize(64);
    chunked.setBlockSize(64);
    std::vector<float> const a = run(reference, in, 64);
    std::vector<float> const b = run(chunked, in, 1000); // 1000-sample calls on a 64-sample set-up
    expectNear(a, b, 2e-5f);
}

TEST(IrMixerChain, DualChannelPanning)
{
    float const rate = 44100.0f;
    std::vector<float> const left = noise(512, 5), right = noise(512, 6);
    struct Layout
    {
        float panning;
        float leftGain, rightGain;
    };
    for (Layout l : {Layout{0.0f, 1.0f, 0.0f}, {0.5f, 0.5f, 0.5f}, {1.0f, 0.0f, 1.0f}, {0.25f, 0.75f, 0.25f}})
    {
        SCOPED_TRACE(l.panning);
        Dual dual(rate), plain(rate);
        dual.setBlockSize(512);
        plain.setBlockSize(512);
        dual.panning = l.panning;
        std::vector<float> inL = left, inR = right, outL(512), outR(512), refL(512), refR(512);

        dual.processMonoToStereo(inL.data(), outL.data(), outR.data(), 512);
        plain.processStereoToDualMono(inL.data(), inR.data(), refL.data(), refR.data(), 512);
        for (int i = 0; i < 512; ++i)
        {
            ASSERT_FLOAT_EQ(outL[i], refL[i] * l.leftGain);
            ASSERT_FLOAT_EQ(outR[i], refL[i] * l.rightGain);
        }

        Dual stereo(rate), dualMono(rate);
        stereo.setBlockSize(512);
        dualMono.setBlockSize(512);
        stereo.panning = l.panning;
        dualMono.panning = l.panning;
        std::vector<float> sL(512), sR(512), dL(512), dR(512);
        stereo.processStereo(inL.data(), inR.data(), sL.data(), sR.data(), 512);
        dualMono.processStereoToDualMono(inL.data(), inR.data(), dL.data(), dR.data(), 512);
        for (int i = 0; i < 512; ++i)
        {
            ASSERT_FLOAT_EQ(sL[i], dL[i] * l.leftGain);
            ASSERT_FLOAT_EQ(sR[i], dR[i] * l.rightGain);
        }
        // Stereo to dual mono ignores the panning: each side is its own chain's output.
        expectNear(dL, refL, 0.0f);
    }
}

TEST(IrMixerChain, ProcessingAllocatesNothing)
{
    Chain chain(48000.0f);
    chain.setBlockSize(256);
    std::vector<float> kernel = noise(3000, 8);
    std::vector<float> in = noise(1000, 9), out(1000);
    chain.processMono(in.data(), out.data(), 256);
    chain.setKernel(kernel.data(), 3000);
    chain.setDelayInMillis(3.0f);
    chain.setHighPass(120.0f, 1.0f);
    chain.resonanceMix = 0.5f;
    long allocations = 0;
    {
        TestAllocations::Scope scope;
        for (int b = 0; b < 20; ++b)
            chain.processMono(in.data(), out.data(), 256);
        chain.processMono(in.data(), out.data(), 1000); // longer than announced
        allocations = scope.allocations();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(chain.highPass.frequency, 120.0f);
}
