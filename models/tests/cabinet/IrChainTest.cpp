// Under test: IRCabinetProcessor.
// The impulse-response cabinet chain against a stage-by-stage reference computed in double
// precision, and its set-up and lifecycle: kernel hand-over at block boundaries, delay through a
// sample-rate change, polarity, processing modes, memory reset with non-finite input, rate changes
// keeping the kernel, and the block-size guard.

#include "models/cabinet/IRCabinetProcessor.h"
#include "tavrel_core/tests/AllocationCounter.h"
#include "tavrel_dsp/filters/SpeakerResonanceFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using Chain = Tavrel::IRCabinetProcessor<float>;
using Mode = Tavrel::AudioProcessor::ProcessingMode;

namespace
{

std::vector<float> noise(int n, unsigned seed, float amplitude = 1.0f)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v)
        x = d(generator);
    return v;
}

/** A decaying noise kernel, like a cabinet response (no trailing samples below the trim level). */
std::vector<float> decayingKernel(int n, unsigned seed)
{
    std::vector<float> k = noise(n, seed);
    for (int i = 0; i < n; ++i)
        k[static_cast<std::size_t>(i)] *= 0.5f + 0.5f * std::exp(-4.0f * static_cast<float>(i) / static_cast<float>(n));
    return k;
}

/** Processes `in` in calls of `block` samples (the last one shorter); out-of-place. */
std::vector<float> run(Chain& chain, std::vector<float> const& in, int block)
{
    std::vector<float> source = in, out(in.size());
    for (std::size_t offset = 0; offset < in.size(); offset += static_cast<std::size_t>(block))
    {
        int const n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), in.size() - offset));
        chain.processMono(source.data() + offset, out.data() + offset, n);
    }
    return out;
}

std::vector<double> convolve(std::vector<double> const& x, std::vector<double> const& h)
{
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        if (x[i] == 0.0)
            continue;
        std::size_t const end = std::min(h.size(), x.size() - i);
        for (std::size_t k = 0; k < end; ++k)
            y[i + k] += x[i] * h[k];
    }
    return y;
}

double peak(std::vector<float> const& v)
{
    double p = 0.0;
    for (float x : v)
        p = std::max(p, static_cast<double>(std::fabs(x)));
    return p;
}

/** Largest difference, reported with its position. */
::testing::AssertionResult closeTo(std::vector<float> const& actual, std::vector<float> const& expected,
                                   double tolerance)
{
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size();
    double worst = 0.0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < actual.size(); ++i)
    {
        double const d = std::fabs(static_cast<double>(actual[i]) - expected[i]);
        if (!(d <= worst))
        {
            worst = d;
            at = i;
        }
    }
    if (worst <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "difference " << worst << " at sample " << at << " (" << actual[at]
                                         << " against " << expected[at] << "), tolerance " << tolerance;
}

/** Everything the reference needs to know about a chain's settings. */
struct Settings
{
    float rate;
    int block;        // announced block size and call length
    int kernelLength; // 0: the unit impulse
    float resonanceMix;
    float delayMs; // 0: undelayed
    float inputGain;
    float outputGain;
    float highPassHz, highPassMix;
    float lowPassHz, lowPassMix;
};

/** The chain computed stage by stage: the resonance and the convolution as direct convolutions in
    double, the delay as a shift, the gains exactly, the two filters by their own per-sample form. */
std::vector<float> reference(Settings const& s, std::vector<float> const& in, std::vector<float> const& kernel)
{
    std::vector<double> x(in.begin(), in.end());

    // Resonance blend; its response (from the prototype in double) has decayed well within 16384 samples.
    std::vector<double> resonance(16384);
    Tavrel::SpeakerResonanceFilter<double> prototype(s.rate);
    prototype.getDigitalImpulseResponse(resonance.data(), static_cast<int>(resonance.size()), s.rate);
    std::vector<double> const coloured = convolve(x, resonance);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = x[i] * (1.0 - s.resonanceMix) + coloured[i] * s.resonanceMix;

    // Delay in whole samples.
    int const d = s.delayMs == 0.0f ? 0 : static_cast<int>(std::ceil(static_cast<double>(s.rate) * s.delayMs / 1000.0));
    std::vector<double> delayed(x.size(), 0.0);
    for (std::size_t i = static_cast<std::size_t>(d); i < x.size(); ++i)
        delayed[i] = x[i - static_cast<std::size_t>(d)];

    for (double& v : delayed)
        v *= s.inputGain;
    std::vector<double> h(kernel.begin(), kernel.end());
    if (h.empty())
        h = {1.0};
    std::vector<double> const convolved = convolve(delayed, h);

    Tavrel::VicanekFilter<float> hp, lp;
    hp.initialize(s.rate, s.highPassHz, 0.70710677f, 1.0f, 1);
    hp.mix = s.highPassMix;
    lp.initialize(s.rate, s.lowPassHz, 0.70710677f, 1.0f, 0);
    lp.mix = s.lowPassMix;
    std::vector<float> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        out[i] = lp.process(hp.process(static_cast<float>(convolved[i]))) * s.outputGain;
    return out;
}

/** A chain set up as `s` says, with the delay's crossfade finished and every memory cleared, so that
    its output from here on is comparable with the reference from silence. */
void configure(Chain& chain, Settings const& s, std::vector<float> const& kernel)
{
    chain.setSampleRate(s.rate);
    chain.setBlockSize(s.block);
    if (!kernel.empty())
        chain.setKernel(kernel.data(), static_cast<int>(kernel.size()));
    chain.resonanceMix = s.resonanceMix;
    chain.inputGain = s.inputGain;
    chain.outputGain = s.outputGain;
    chain.setHighPass(s.highPassHz, s.highPassMix);
    chain.setLowPass(s.lowPassHz, s.lowPassMix);
    chain.setDelayInMillis(s.delayMs);
    std::vector<float> silence(static_cast<std::size_t>(s.block), 0.0f), out(silence.size());
    // Long enough for the 10 ms fade to end at any rate used here.
    for (int done = 0; done < static_cast<int>(s.rate / 50.0f) + s.block; done += s.block)
        chain.processMono(silence.data(), out.data(), s.block);
    chain.resetMemory();
}

} // namespace

// Each stage at its place and scale: a fault in any of them (a dropped resonance share, a delay off
// by one, a gain applied twice, a filter at the wrong rate) shows up as a difference far above the
// float rounding of a 5000-tap chain.
TEST(IrChain, MatchesTheStageByStageReference)
{
    Settings const cases[] = {
        // rate    block kernel  res.  delay  in     out   HP Hz  mix  LP Hz    mix
        {44100.0f, 64, 0, 0.0f, 0.0f, 1.0f, 1.0f, 10.0f, 1.0f, 22000.0f, 1.0f},     // a new chain
        {44100.0f, 64, 0, 0.0f, 0.0f, 1.0f, 1.0f, 10.0f, 0.0f, 22000.0f, 0.0f},     // both filters off
        {48000.0f, 128, 300, 0.5f, 0.0f, 1.0f, 1.0f, 10.0f, 0.0f, 22000.0f, 0.0f},  // resonance half
        {48000.0f, 480, 1, 1.0f, 2.0f, -0.7f, 1.5f, 80.0f, 1.0f, 8000.0f, 1.0f},    // 1-tap kernel, inverted
        {44100.0f, 512, 5000, 0.3f, 3.3f, 0.8f, 0.5f, 120.0f, 1.0f, 6000.0f, 1.0f}, // long kernel
        {96000.0f, 256, 777, 0.0f, 1.0f, 1.0f, 2.0f, 40.0f, 1.0f, 22000.0f, 0.0f},  // 96 kHz, LP off
        {22050.0f, 100, 64, 0.2f, 10.0f, -1.0f, 1.0f, 10.0f, 1.0f, 9000.0f, 1.0f},  // block not a power of 2
    };
    for (Settings const& s : cases)
    {
        SCOPED_TRACE(::testing::Message() << s.rate << " Hz, block " << s.block << ", kernel " << s.kernelLength
                                          << ", delay " << s.delayMs << " ms");
        std::vector<float> const kernel =
            s.kernelLength > 0 ? decayingKernel(s.kernelLength, 11) : std::vector<float>{};
        Chain chain(44100.0f);
        configure(chain, s, kernel);
        std::vector<float> const in = noise(6000, 12, 0.5f);
        std::vector<float> const expected = reference(s, in, kernel);
        // Float stages: the resonance sections' rounding (a few 1e-5 of the level) dominates; a
        // misplaced or missing stage is off by far more.
        EXPECT_TRUE(closeTo(run(chain, in, s.block), expected, 2e-5 + 2e-4 * peak(expected)));
    }
}

// Block k runs entirely with the kernel in use at its start; a kernel given between blocks k and
// k + 1 is heard from the first sample of k + 1, starting from silence (the old kernel's tail is cut
// there, nothing is crossfaded); of two kernels given before a block only the second is heard.
TEST(IrChain, KernelChangeIsTakenAtTheNextBlockFromSilence)
{
    int const block = 128;
    std::vector<float> const first = decayingKernel(400, 21), second = decayingKernel(900, 22),
                             third = decayingKernel(150, 23);
    std::vector<float> const in = noise(block * 12, 24, 0.5f);

    Chain chain(44100.0f);
    chain.setBlockSize(block);
    chain.setHighPass(10.0f, 0.0f);
    chain.setLowPass(22000.0f, 0.0f);
    chain.setKernel(first.data(), static_cast<int>(first.size()));

    std::vector<float> source = in, out(in.size());
    int const switchBlock = 5;
    for (int b = 0; b < 12; ++b)
    {
        if (b == switchBlock)
        {
            chain.setKernel(third.data(), static_cast<int>(third.size())); // superseded before any block runs
            chain.setKernel(second.data(), static_cast<int>(second.size()));
        }
        chain.processMono(source.data() + b * block, out.data() + b * block, block);
    }

    std::size_t const cut = static_cast<std::size_t>(switchBlock * block);
    std::vector<double> before(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(cut));
    std::vector<double> after(in.begin() + static_cast<std::ptrdiff_t>(cut), in.end());
    std::vector<double> const oldPart = convolve(before, std::vector<double>(first.begin(), first.end()));
    std::vector<double> const newPart = convolve(after, std::vector<double>(second.begin(), second.end()));
    std::vector<float> expected(in.size());
    for (std::size_t i = 0; i < cut; ++i)
        expected[i] = static_cast<float>(oldPart[i]);
    for (std::size_t i = cut; i < in.size(); ++i)
        expected[i] = static_cast<float>(newPart[i - cut]);
    EXPECT_TRUE(closeTo(out, expected, 2e-5));
    EXPECT_EQ(chain.getKernelLength(), 900);
}

// Through a rate change the delay keeps the time it realised in milliseconds (221 samples at
// 44.1 kHz are 5.0113 ms, so 241 samples at 48 kHz), and the fade keeps its 10 ms.
TEST(IrChain, DelayKeepsItsTimeThroughARateChange)
{
    Chain chain(44100.0f);
    chain.setBlockSize(256);
    chain.setDelayInMillis(5.0f);
    std::vector<float> silence(256, 0.0f), out(256);
    for (int b = 0; b < 4; ++b)
        chain.processMono(silence.data(), out.data(), 256);
    ASSERT_FALSE(chain.delayStage.isCrossfading());
    EXPECT_EQ(chain.delayStage.getActive().getParameter(1), 221.0f); // ceil(220.5)
    EXPECT_EQ(chain.delayStage.getFadeLength(), 441);

    chain.setSampleRate(48000.0f);
    EXPECT_EQ(chain.delayStage.getActive().getParameter(1), 241.0f);
    EXPECT_EQ(chain.delayStage.getFadeLength(), 480);

    // The delayed impulse arrives at 241 samples, at full level (the stages stay fully wet).
    chain.setHighPass(10.0f, 0.0f);
    chain.setLowPass(22000.0f, 0.0f);
    chain.resetMemory();
    std::vector<float> impulse(512, 0.0f);
    impulse[0] = 1.0f;
    std::vector<float> const h = run(chain, impulse, 256);
    for (std::size_t i = 0; i < h.size(); ++i)
        ASSERT_NEAR(h[i], i == 241 ? 1.0f : 0.0f, 1e-6f) << i;
}

// Delays up to the owners' 20 ms at any session rate never grow a ring inside a block, and sending
// the delay the chain already has does not start a fade (the level would dip for 10 ms).
TEST(IrChain, DelayChangesStayOffTheHeapAndRepeatsDoNotFade)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f})
    {
        SCOPED_TRACE(rate);
        Chain chain(44100.0f);
        chain.setSampleRate(rate);
        chain.setBlockSize(256);
        std::vector<float> ones(256, 1.0f), out(256);
        long allocations = 0;
        {
            TestAllocations::Scope scope;
            for (float ms : {2.3f, 19.0f, 20.0f, 7.7f})
            {
                chain.setDelayInMillis(ms);
                for (int b = 0; b < 2 + static_cast<int>(rate) / 256 / 50; ++b)
                    chain.processMono(ones.data(), out.data(), 256);
            }
            allocations = scope.allocations();
        }
        EXPECT_EQ(allocations, 0);

        // Settled at 7.7 ms (not a whole number of samples): the same value again changes nothing,
        // compared with a twin chain that is not told.
        Chain twin(44100.0f);
        twin.setSampleRate(rate);
        twin.setBlockSize(256);
        for (float ms : {2.3f, 19.0f, 20.0f, 7.7f})
        {
            twin.setDelayInMillis(ms);
            for (int b = 0; b < 2 + static_cast<int>(rate) / 256 / 50; ++b)
                twin.processMono(ones.data(), out.data(), 256);
        }
        std::vector<float> twinOut(256);
        for (int b = 0; b < 8; ++b)
        {
            chain.processMono(ones.data(), out.data(), 256);
            twin.processMono(ones.data(), twinOut.data(), 256);
        }
        ASSERT_FALSE(chain.delayStage.isCrossfading());
        chain.setDelayInMillis(7.7f);
        for (int b = 0; b < 4; ++b)
        {
            chain.processMono(ones.data(), out.data(), 256);
            twin.processMono(ones.data(), twinOut.data(), 256);
            EXPECT_FALSE(chain.delayStage.isCrossfading());
            ASSERT_EQ(out, twinOut);
        }
    }
}

// Polarity lives in the sign of the input gain, as the owners keep it: a level change while inverted
// stores −g, and inverting twice gives back the first sign; the output follows the sign exactly.
TEST(IrChain, PolarityIsTheSignOfTheInputGain)
{
    struct Owner
    {
        Chain& chain;
        void invert()
        {
            chain.phaseInverted = !chain.phaseInverted;
            chain.inputGain = -chain.inputGain;
        }
        void setLevel(float g) { chain.inputGain = chain.phaseInverted ? -g : g; }
    };
    std::vector<float> const kernel = decayingKernel(200, 31);
    std::vector<float> const in = noise(1024, 32);
    Chain plain(48000.0f), inverted(48000.0f);
    for (Chain* c : {&plain, &inverted})
    {
        c->setBlockSize(256);
        c->setKernel(kernel.data(), 200);
        c->resonanceMix = 0.4f;
    }
    Owner owner{inverted};
    owner.setLevel(0.6f);
    owner.invert();
    EXPECT_EQ(inverted.inputGain.load(), -0.6f);
    owner.setLevel(0.8f);
    EXPECT_EQ(inverted.inputGain.load(), -0.8f);
    plain.inputGain = 0.8f;

    std::vector<float> const a = run(plain, in, 256), b = run(inverted, in, 256);
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(b[i], -a[i]) << i;

    owner.invert();
    EXPECT_FALSE(inverted.phaseInverted.load());
    EXPECT_EQ(inverted.inputGain.load(), 0.8f);
}

// The chain's own processing mode applies inside processMono: bypass hands the input over untouched
// (also in place), mute writes zeros.
TEST(IrChain, ProcessingModesApplyInsideProcessMono)
{
    std::vector<float> const kernel = decayingKernel(300, 41);
    std::vector<float> const in = noise(512, 42);
    struct Case
    {
        Mode::Value mode;
        bool inPlace;
        bool expectInput; // else zeros
    };
    for (Case c : {Case{Mode::Bypass, false, true},
                   {Mode::Bypass, true, true},
                   {Mode::Mute, false, false},
                   {Mode::Mute, true, false}})
    {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << (c.inPlace ? " in place" : ""));
        Chain chain(44100.0f);
        chain.setBlockSize(512);
        chain.setKernel(kernel.data(), 300);
        chain.outputGain = 3.0f;
        chain.setProcessingMode(c.mode);
        std::vector<float> buffer = in, out(512, 7.0f);
        float* target = c.inPlace ? buffer.data() : out.data();
        chain.processMono(buffer.data(), target, 512);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(target[i], c.expectInput ? in[static_cast<std::size_t>(i)] : 0.0f) << i;
    }
}

// In place and out of place give the same samples.
TEST(IrChain, InPlaceEqualsOutOfPlace)
{
    std::vector<float> const kernel = decayingKernel(1000, 51);
    std::vector<float> const in = noise(3000, 52);
    Chain a(48000.0f), b(48000.0f);
    for (Chain* c : {&a, &b})
    {
        c->setBlockSize(200);
        c->setKernel(kernel.data(), 1000);
        c->resonanceMix = 0.7f;
        c->setDelayInMillis(1.5f);
        c->setHighPass(90.0f, 1.0f);
    }
    std::vector<float> const outOfPlace = run(a, in, 200);
    std::vector<float> buffer = in;
    for (int offset = 0; offset < 3000; offset += 200)
        b.processMono(buffer.data() + offset, buffer.data() + offset, 200);
    for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(buffer[i], outOfPlace[i]) << i;
}

// A NaN or an infinity that reached every stage (resonance sections, delay lines, convolution,
// filters) is gone after a memory reset: silence in gives silence out again.
TEST(IrChain, MemoryResetRecoversFromNonFiniteInput)
{
    for (float poison : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE(poison);
        std::vector<float> const kernel = decayingKernel(2000, 61);
        Chain chain(44100.0f);
        chain.setBlockSize(128);
        chain.setKernel(kernel.data(), 2000);
        chain.resonanceMix = 0.5f;
        chain.setDelayInMillis(2.0f);
        std::vector<float> in = noise(128, 62), out(128);
        in[17] = poison;
        for (int b = 0; b < 6; ++b) // the poison also enters a fade's standby stage
            chain.processMono(in.data(), out.data(), 128);
        EXPECT_FALSE(std::isfinite(out[127]));

        chain.resetMemory();
        std::vector<float> silence(128, 0.0f);
        for (int b = 0; b < 30; ++b)
        {
            chain.processMono(silence.data(), out.data(), 128);
            for (int i = 0; i < 128; ++i)
                ASSERT_EQ(out[static_cast<std::size_t>(i)], 0.0f) << "block " << b << ", sample " << i;
        }
    }
}

// A rate change keeps the kernel (owners supply one for the new rate themselves) and moves the
// filters and the resonance to the new rate.
TEST(IrChain, RateChangeKeepsTheKernelAndMovesTheFilters)
{
    std::vector<float> const kernel = decayingKernel(600, 71);
    Settings const s{48000.0f, 256, 600, 0.6f, 0.0f, 1.0f, 1.0f, 150.0f, 1.0f, 5000.0f, 1.0f};
    Chain chain(44100.0f);
    chain.setBlockSize(s.block);
    chain.setKernel(kernel.data(), 600);
    chain.resonanceMix = s.resonanceMix;
    chain.setHighPass(s.highPassHz, 1.0f);
    chain.setLowPass(s.lowPassHz, 1.0f);
    std::vector<float> const warmUp = noise(1000, 72);
    run(chain, warmUp, s.block);

    chain.setSampleRate(48000.0f);
    // The convolver's stored spectra outlive a reset: let the warm-up (and the resonance's ringing
    // on it) die away first.
    run(chain, std::vector<float>(20000, 0.0f), s.block);
    chain.resetMemory();
    EXPECT_EQ(chain.getKernelLength(), 600);
    EXPECT_EQ(chain.highPass.sampleRate, 48000.0f);
    std::vector<float> const in = noise(4000, 73, 0.5f);
    std::vector<float> const expected = reference(s, in, kernel);
    EXPECT_TRUE(closeTo(run(chain, in, s.block), expected, 2e-5 + 2e-4 * peak(expected)));
}

// Block sizes below 1 change nothing; the rounding table itself is in the mixer's chain tests.
TEST(IrChain, BlockSizeBelowOneIsIgnored)
{
    for (int n : {0, -1, -512})
    {
        Chain chain(44100.0f);
        chain.setBlockSize(256);
        chain.setBlockSize(n);
        EXPECT_EQ(chain.getConvolutionBlockSize(), 256) << n;
        std::vector<float> const in = noise(512, 81);
        Chain fresh(44100.0f);
        fresh.setBlockSize(256);
        EXPECT_TRUE(closeTo(run(chain, in, 256), run(fresh, in, 256), 0.0)) << n;
    }
}

// A memory reset leaves nothing of the earlier input: silence right after it is silent, and a chain
// that played a while and one that never played, both reset with the same settings, render the
// same blocks (to rounding: the convolver's partitions keep their block positions), a kernel longer
// than the silence a host plays before comparing included.
TEST(IrChain, MemoryResetForgetsTheEarlierInput)
{
    struct Case
    {
        Settings settings;
        int historyLength; // samples played before the reset (mid-block on purpose)
    };
    Case const cases[] = {
        {{48000.0f, 256, 600, 0.0f, 0.0f, 1.0f, 1.0f, 20.0f, 0.0f, 20000.0f, 0.0f}, 1000},
        {{48000.0f, 64, 9000, 0.5f, 2.0f, 1.0f, 0.7f, 80.0f, 1.0f, 9000.0f, 1.0f}, 20000 + 17},
        {{192000.0f, 256, 40000, 0.3f, 1.5f, 1.0f, 1.0f, 60.0f, 1.0f, 12000.0f, 1.0f}, 50000 + 99},
    };
    for (Case const& c : cases)
    {
        Settings const& s = c.settings;
        std::vector<float> const kernel = decayingKernel(s.kernelLength, 91);
        Chain played(s.rate), fresh(s.rate);
        configure(played, s, kernel);
        configure(fresh, s, kernel);
        run(played, noise(c.historyLength, 92), s.block);
        played.resetMemory();
        fresh.resetMemory();

        std::vector<float> const silence(static_cast<std::size_t>(2 * s.block), 0.0f);
        std::vector<float> const quiet = run(played, silence, s.block);
        run(fresh, silence, s.block);
        for (std::size_t i = 0; i < quiet.size(); ++i)
            ASSERT_EQ(quiet[i], 0.0f) << "kernel " << s.kernelLength << ", sample " << i;

        std::vector<float> const in = noise(4 * s.block, 93);
        EXPECT_TRUE(closeTo(run(played, in, s.block), run(fresh, in, s.block), 1e-5)) << "kernel " << s.kernelLength;
    }
}

TEST(IrChain, AResetInStepsEndsAsAWholeResetTakingAConvolverPublishedMeanwhile)
{
    // The convolution's step waits for a convolver published since the reset began (the rebuild
    // after a microphone move brings one), which replaces the one in use before the next block;
    // without one, the one in use is cleared after the wait.
    constexpr int never = -1;
    struct Case
    {
        int publishAfterStep; // a new kernel is published after this step
        int completingStep;   // the step that returns true
    };
    int const waited = 2 + Chain::convolutionWaitSteps;
    Case const cases[] = {{never, waited}, {0, 2}, {1, 2}, {5, 6}, {waited - 1, waited}};
    Settings const s{192000.0f, 64, 9000, 0.5f, 2.0f, 1.0f, 0.7f, 80.0f, 1.0f, 9000.0f, 1.0f};
    std::vector<float> const kernel = decayingKernel(s.kernelLength, 95);
    std::vector<float> const next = decayingKernel(s.kernelLength, 96);
    for (Case const& c : cases)
    {
        Chain stepped(s.rate), whole(s.rate);
        configure(stepped, s, kernel);
        configure(whole, s, kernel);
        std::vector<float> const history = noise(20000 + 17, 97);
        run(stepped, history, s.block);
        run(whole, history, s.block);

        int completed = never;
        for (int step = 0; completed == never && step <= waited; ++step)
        {
            if (stepped.resetMemoryStep(step))
                completed = step;
            if (step == c.publishAfterStep)
                stepped.setKernel(next.data(), static_cast<int>(next.size()));
        }
        EXPECT_EQ(c.completingStep, completed) << "published after step " << c.publishAfterStep;
        if (c.publishAfterStep != never)
            whole.setKernel(next.data(), static_cast<int>(next.size()));
        whole.resetMemory();

        // Bit for bit what the whole reset gives: silence first, then the same response.
        std::vector<float> in(static_cast<std::size_t>(2 * s.block), 0.0f);
        std::vector<float> const more = noise(6 * s.block, 98);
        in.insert(in.end(), more.begin(), more.end());
        std::vector<float> const a = run(stepped, in, s.block);
        std::vector<float> const b = run(whole, in, s.block);
        for (std::size_t i = 0; i < a.size(); ++i)
        {
            ASSERT_EQ(b[i], a[i]) << "published after step " << c.publishAfterStep << ", sample " << i;
            if (i < static_cast<std::size_t>(2 * s.block))
                ASSERT_EQ(0.0f, a[i]) << "published after step " << c.publishAfterStep << ", sample " << i;
        }
    }
}
