// Under test: VelvetNoiseFFTConvolver and VelvetNoiseLayout.
// Velvet-noise late reflections: kernel layout at the application's rates, pulse placement from the
// standard Mersenne Twister, normalisation, envelope, degenerate settings, and the convolver that
// plays the kernel (hand-over, block-size changes, no allocation while processing).

#include "models/cabinet/VelvetNoiseConvolver.h"
#include "models/tests/cabinet/VelvetNoiseTestSupport.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace
{

using namespace Tavrel;
using VelvetNoiseTest::configure;
using VelvetNoiseTest::impulseResponse;

// Examines velvet-noise kernels first as data and then as sound. The data tests build a kernel
// through kernelOf, with a fresh convolver for each call, and compare it with expected layouts,
// with pulses drawn separately by referencePulses, and with sums and envelopes worked out by
// formula. The convolver tests send impulses or pulse trains through process in blocks and compare
// the output with getKernel. There a rebuild or a block-size change only publishes a new
// convolver; a later process call takes it, so the order of configure, process and takeLatest
// decides which kernel is heard.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The defaults give 44100 × 0.4 = 17640 samples in cells of 3, so 5880 pulses. A decay of 0 leaves
// the envelope off, and the pulses then keep one common height.
struct Settings
{
    float rate = 44100;
    int density = 16000;
    float lengthMs = 400;
    float decay = 0;
    unsigned seed = 1;
};

// Sets the fields and calls buildKernel directly, so nothing is published or played. The result is
// copied out because the kernel buffer is local; an empty kernel gives an empty vector.
std::vector<float> kernelOf(Settings const& s, VelvetNoiseLayout* layout = nullptr)
{
    VelvetNoiseFFTConvolver<float> convolver;
    convolver.sampleRate = s.rate;
    convolver.density = s.density;
    convolver.lengthMs = s.lengthMs;
    convolver.decay = s.decay;
    convolver.seed = s.seed;
    Vector<float> kernel;
    VelvetNoiseLayout const l = convolver.buildKernel(kernel);
    if (layout != nullptr)
        *layout = l;
    return std::vector<float>(kernel.data, kernel.data + kernel.size);
}

// The pulse of cell i, drawn independently here: place from MT19937(seed), sign from MT19937(seed + 1).
struct Pulse
{
    int position;
    float sign;
};

// td is the cell length in samples. Both generators advance by one draw per pulse, even when a
// value hardly matters, so pulse i depends on the seed and i alone and not on how many pulses
// follow.
std::vector<Pulse> referencePulses(unsigned seed, double td, int count)
{
    std::mt19937 g1(seed), g2(seed + 1u);
    auto draw = [](std::mt19937& g) {
        // Two statements fix the order of the calls, low word first. Inside a single expression
        // the compiler could make them in either order and swap the words.
        double const a = static_cast<double>(g());
        double const b = static_cast<double>(g());
        // Scales the 64-bit value by 2^64. Rounding to double can bring the largest values up to
        // exactly 1, which the placement below still keeps inside the cell.
        return (a + b * 4294967296.0) / 18446744073709551616.0;
    };
    std::vector<Pulse> pulses;
    for (int i = 0; i < count; ++i)
    {
        double const u1 = draw(g1);
        double const u2 = draw(g2);
        // Scaling by td − 1 keeps the rounded place inside its own cell, so pulses never collide.
        // With td = 3, i = 4 and u1 = 0.8, 1.6 + 12 = 13.6 rounds to 14, the last sample of cell
        // 12 to 14. The sign is positive from 0.5 upwards.
        pulses.push_back({static_cast<int>(std::round(u1 * (td - 1) + td * i)), u2 >= 0.5 ? 1.0f : -1.0f});
    }
    return pulses;
}

TEST(VelvetNoiseKernel, LayoutAtTheApplicationRates)
{
    struct Case
    {
        float rate;
        int length;
        double cell;
        int pulses;
    };
    // At 44100 Hz, 44100 / 16000 = 2.76 gives a cell of 3 samples and 17640 / 3 = 5880 pulses.
    // 96000 / 16000 = 6 is already whole and gives 38400 / 6 = 6400.
    for (Case const& c : std::vector<Case>{{44100, 17640, 3, 5880}, {48000, 19200, 3, 6400}, {96000, 38400, 6, 6400}})
    {
        VelvetNoiseLayout const layout = VelvetNoiseLayout::compute(c.rate, 16000, 400);
        EXPECT_EQ(layout.length, c.length) << c.rate;
        EXPECT_EQ(layout.cellLength, c.cell) << c.rate;
        EXPECT_EQ(layout.pulseCount, c.pulses) << c.rate;

        // With the envelope the application uses, the time constant is 92 ms and the last sample lies
        // near e^(−1/0.23), about −37.8 dB below the first pulses.
        Settings s;
        s.rate = c.rate;
        s.decay = 0.23f;
        std::vector<float> const k = kernelOf(s);
        ASSERT_EQ(static_cast<int>(k.size()), c.length);
        // The envelope falls to 1/e after 0.23 of the kernel: 17640 × 0.23 = 4057 samples, or 92
        // ms at 44100 Hz. The length grows with the rate, so the time is the same in each case.
        float const timeConstantMs = static_cast<float>(c.length) * 0.23f / c.rate * 1000.0f;
        EXPECT_NEAR(timeConstantMs, 92.0f, 1e-3f);
        // The last pulse may sit anywhere in the last cell, so step back over the zeros behind it.
        // The loop ends because the kernel is known to hold pulses.
        int last = c.length - 1;
        while (k[static_cast<std::size_t>(last)] == 0.0f)
            --last;
        // A pulse is 100 / pulses high before the envelope, so multiplying by pulses / 100 leaves
        // the envelope's own value for the decibel figure.
        float const level = 20.0f * std::log10(std::fabs(k[static_cast<std::size_t>(last)]) * c.pulses / 100.0f);
        EXPECT_NEAR(level, -37.8f, 0.1f) << c.rate;
    }
}

TEST(VelvetNoiseKernel, LengthsThatAreNotWholeSamplesRoundUp)
{
    struct Case
    {
        float rate, lengthMs;
        int length;
    };
    // 44100 × 10.01 / 1000 = 441.44 becomes 442, and 0.48 of a sample becomes 1. The last two
    // cases are exactly 48 samples and must not be pushed up to 49.
    for (Case const& c :
         std::vector<Case>{{44100, 10.01f, 442}, {48000, 0.01f, 1}, {48000, 1.0f, 48}, {96000, 0.5f, 48}})
        EXPECT_EQ(VelvetNoiseLayout::compute(c.rate, 16000, c.lengthMs).length, c.length) << c.lengthMs;
}

TEST(VelvetNoiseKernel, OnePulsePerCellFromTheStandardMersenneTwister)
{
    // The largest seed makes seed + 1 wrap to 0 for the sign generator, which unsigned arithmetic
    // defines. The two rates cover cells of 3 and of 6 samples.
    for (unsigned seed : {1u, 2u, 12345u, 0xffffffffu})
        for (float rate : {44100.0f, 96000.0f})
        {
            Settings s;
            s.rate = rate;
            s.lengthMs = 50;
            s.seed = seed;
            VelvetNoiseLayout layout;
            std::vector<float> const k = kernelOf(s, &layout);
            ASSERT_GT(layout.pulseCount, 0);
            std::vector<Pulse> const pulses = referencePulses(seed, layout.cellLength, layout.pulseCount);
            // The heights share a total of 100. At 44100 Hz, 50 ms is 2205 samples and 735 pulses,
            // so each is about 0.136 high.
            float const height = 100.0f / static_cast<float>(layout.pulseCount);
            int const td = static_cast<int>(layout.cellLength);

            int nonZero = 0;
            for (float v : k)
                nonZero += v != 0.0f;
            // Equal counts mean that no two pulses share a sample and that none lies outside the
            // expected places. Together with the comparison below this settles the whole kernel,
            // zeros included.
            EXPECT_EQ(nonZero, layout.pulseCount);
            for (int i = 0; i < layout.pulseCount; ++i)
            {
                Pulse const& p = pulses[static_cast<std::size_t>(i)];
                // These are assertions, not expectations, so a place outside its cell stops the
                // test before it is used as an index into k.
                ASSERT_GE(p.position, i * td);
                ASSERT_LE(p.position, i * td + td - 1);
                EXPECT_NEAR(k[static_cast<std::size_t>(p.position)], p.sign * height, 1e-6f) << seed << " " << i;
            }
        }
}

TEST(VelvetNoiseKernel, SameSeedSameKernelOtherSeedOtherKernel)
{
    Settings s;
    s.decay = 0.23f;
    std::vector<float> const first = kernelOf(s);
    // Exact equality is right here: each build has to restart its generators from the seed, with
    // nothing carried over from an earlier one.
    EXPECT_EQ(kernelOf(s), first);
    s.seed = 2;
    std::vector<float> const second = kernelOf(s);
    ASSERT_EQ(second.size(), first.size());
    int differences = 0;
    for (std::size_t i = 0; i < first.size(); ++i)
        differences += first[i] != second[i];
    // With 5880 pulses in each kernel, a new seed moves or flips far more than 1000 samples, so
    // the bound leaves a wide margin for chance.
    EXPECT_GT(differences, 1000);
}

TEST(VelvetNoiseKernel, MagnitudesBeforeTheEnvelopeSumToOneHundred)
{
    // Zero and negative decay both have to leave the envelope off. Any envelope would pull the sum
    // below 100.
    for (float decay : {0.0f, -1.0f})
        for (float rate : {44100.0f, 48000.0f, 96000.0f})
        {
            Settings s;
            s.rate = rate;
            s.decay = decay;
            double sum = 0;
            for (float v : kernelOf(s))
                sum += std::fabs(v);
            EXPECT_NEAR(sum, 100.0, 1e-3) << rate << " " << decay;
        }
}

TEST(VelvetNoiseKernel, EnvelopeIsExponentialInTheKernelLength)
{
    Settings flat;
    flat.lengthMs = 100;
    Settings shaped = flat;
    shaped.decay = 0.23f;
    std::vector<float> const a = kernelOf(flat);
    std::vector<float> const b = kernelOf(shaped);
    ASSERT_EQ(a.size(), b.size());
    // 100 ms at 44100 Hz is 4410 samples, so t = 1014.3 samples. Both kernels share a seed and
    // hence their pulse places, which leaves the envelope as the only difference.
    float const t = static_cast<float>(a.size()) * 0.23f;
    // EXPECT_FLOAT_EQ allows 4 units in the last place. That leaves little room for another way of
    // computing the envelope, such as a running product whose rounding errors add up.
    for (std::size_t n = 0; n < a.size(); ++n)
        EXPECT_FLOAT_EQ(b[n], a[n] * std::exp(-static_cast<float>(n) / t)) << n;
}

TEST(VelvetNoiseKernel, DegenerateSettingsGiveSilentOrEmptyKernels)
{
    struct Case
    {
        const char* name;
        Settings settings;
        int length;
    };
    auto make = [](float rate, int density, float lengthMs) {
        Settings s;
        s.rate = rate;
        s.density = density;
        s.lengthMs = lengthMs;
        s.decay = 0.23f;
        return s;
    };
    // A density of 100 makes cells of 480 samples, and 5 ms is only 240, so no cell fits and the
    // kernel is 240 zeros. Without a usable density the length still stands, 48 × 50 = 2400. In
    // the remaining cases the length itself is unusable, for instance 4.8e13 samples for the last,
    // and the kernel is empty.
    for (Case const& c : std::vector<Case>{{"shorter than one cell", make(48000, 100, 5), 240},
                                           {"no density", make(48000, 0, 50), 2400},
                                           {"negative density", make(48000, -16000, 50), 2400},
                                           {"zero length", make(48000, 16000, 0), 0},
                                           {"negative length", make(48000, 16000, -5), 0},
                                           {"rate zero", make(0, 16000, 400), 0},
                                           {"rate NaN", make(nan, 16000, 400), 0},
                                           {"beyond an int", make(48000, 16000, 1e12f), 0}})
    {
        VelvetNoiseLayout layout;
        std::vector<float> const k = kernelOf(c.settings, &layout);
        EXPECT_EQ(static_cast<int>(k.size()), c.length) << c.name;
        EXPECT_EQ(layout.pulseCount, 0) << c.name;
        for (float v : k)
            ASSERT_EQ(v, 0.0f) << c.name; // silent, and no NaN from dividing by zero
    }
}

// ---- the convolver --------------------------------------------------------------------------------

TEST(VelvetNoiseConvolver, DefaultPassesItsInputUntilAKernelIsBuilt)
{
    VelvetNoiseFFTConvolver<float> c;
    std::vector<float> const response = impulseResponse(c, 256, 64);
    // Compared exactly: the unit impulse must not pick up even the rounding that the 1e-4
    // tolerance allows for built kernels.
    EXPECT_EQ(response[0], 1.0f);
    for (std::size_t i = 1; i < response.size(); ++i)
        EXPECT_EQ(response[i], 0.0f);
    // A block-size change before the first build keeps the unit impulse.
    c.setBlockSize(128);
    std::vector<float> const again = impulseResponse(c, 256, 128);
    EXPECT_EQ(again[0], 1.0f);
}

TEST(VelvetNoiseConvolver, PlaysItsKernelFromTheNextBlock)
{
    VelvetNoiseFFTConvolver<float> c;
    configure(c, 48000, 100);
    ASSERT_EQ(c.getKernelLength(), 4800);
    // 6000 is not a multiple of 64, so the run ends with a block of 48 samples. The 1200 samples
    // after the kernel must be silent.
    std::vector<float> const response = impulseResponse(c, 6000, 64);
    for (int i = 0; i < 6000; ++i)
    {
        float const expected = i < 4800 ? c.getKernel()[i] : 0.0f;
        ASSERT_NEAR(response[static_cast<std::size_t>(i)], expected, 1e-4f) << i;
    }
    // The kernel is split into head, middle and tail partitions with the default sizes.
    EXPECT_EQ(c.getActive().getHeadBlockSize(), 64);
    EXPECT_EQ(c.getActive().getTailBlockSize(), 2048);
    EXPECT_TRUE(c.getActive().hasTailStage());
}

TEST(VelvetNoiseConvolver, BlockSizeChangeKeepsTheKernel)
{
    VelvetNoiseFFTConvolver<float> c;
    configure(c, 44100, 120, 2);
    // 120 ms at 44100 Hz is 5292 samples, so 6000 cover the whole kernel and some silence after
    // it.
    std::vector<float> const before = impulseResponse(c, 6000, 64);
    // Covers a larger block, one that is not a power of two, one beyond the default tail block of
    // 2048, and single samples.
    for (int n : {512, 100, 4096, 1})
    {
        c.setBlockSize(n);
        // Drops the history of the previous run, so that each response starts from silence as the
        // first one did.
        c.resetMemory();
        std::vector<float> const after = impulseResponse(c, 6000, std::max(n, 1));
        for (std::size_t i = 0; i < before.size(); ++i)
            ASSERT_NEAR(after[i], before[i], 1e-4f) << n << " " << i;
    }
    EXPECT_EQ(c.getLatest().getHeadBlockSize(), 1);
    c.setBlockSize(0); // ignored
    EXPECT_EQ(c.getLatest().getHeadBlockSize(), 1);
}

// Rebuilds between blocks of a pulse train, with head block sizes of 64 and 128 under 64-sample
// blocks; the last convolver is taken while a pulse plays, so its tail rings when the input stops.
TEST(VelvetNoiseConvolver, RebuildsBetweenBlocksEndOnTheLatestKernel)
{
    VelvetNoiseFFTConvolver<float> c;
    configure(c, 48000, 60, 1);
    std::vector<float> buffer(64);
    long blocks = 0;
    // The block count runs on across calls, so the pulses keep their spacing of 97 samples over
    // block borders and rebuilds. As 97 and 64 share no factor, the pulses wander through all
    // places in a block.
    auto play = [&](int count) {
        for (int b = 0; b < count; ++b, ++blocks)
        {
            for (std::size_t i = 0; i < buffer.size(); ++i)
                buffer[i] = (blocks * 64 + static_cast<long>(i)) % 97 == 0 ? 1.0f : 0.0f;
            c.process(buffer.data(), buffer.data(), 64);
        }
    };
    for (unsigned seed = 2; seed < 40; ++seed)
    {
        play(static_cast<int>(seed % 3)); // 0, 1 or 2 blocks: some rebuilds are never played
        configure(c, 48000, 40.0f + static_cast<float>(seed), seed);
        // Seeds 5, 15, 25 and 35 choose 128 and seeds 10, 20 and 30 choose 64. Seed 35 comes last,
        // so 128 must survive the rebuilds for seeds 36 to 39, as checked below.
        if (seed % 5 == 0)
        {
            // Plays 0 to 3 blocks between the rebuild and the size change. At seed 20 it plays
            // none, so the rebuilt convolver is replaced before it is heard.
            play(static_cast<int>(seed % 4));
            c.setBlockSize(seed % 2 ? 128 : 64);
        }
    }
    // Makes sure that the last publication is taken. 192 samples also contain at least one pulse,
    // which leaves a tail to ring out.
    play(3);
    EXPECT_FALSE(c.takeLatest()); // already playing
    EXPECT_EQ(&c.getActive(), &c.getLatest());
    EXPECT_EQ(c.getActive().getHeadBlockSize(), 128);

    int const n = c.getKernelLength();
    std::vector<float> const silence(64, 0.0f);
    std::vector<float> tail(64);
    float ringing = 0.0f;
    // Runs one kernel length of silence plus three tail blocks of 2048. The last kernel is 79 ms
    // or 3792 samples long, so this takes 156 blocks.
    for (int done = 0; done < n + 3 * 2048; done += 64)
    {
        c.process(silence.data(), tail.data(), 64);
        // Only the first silent block is measured. Without proof that something was ringing, the
        // zero check afterwards would show nothing.
        if (done == 0)
            for (float v : tail)
                ringing = std::max(ringing, std::fabs(v));
    }
    EXPECT_GT(ringing, 1e-3f); // the tail of the pulses, which silence ends
    // The buffer now holds the last silent block alone. It must be exactly zero, which also lets
    // the impulse response below start without a reset.
    for (float v : tail)
        ASSERT_EQ(v, 0.0f);

    std::vector<float> const response = impulseResponse(c, n + 200, 64);
    for (int i = 0; i < n + 200; ++i)
    {
        float const expected = i < n ? c.getKernel()[i] : 0.0f;
        ASSERT_NEAR(response[static_cast<std::size_t>(i)], expected, 1e-4f) << i;
    }
}

TEST(VelvetNoiseConvolver, RateChangeRebuildsForTheNewRate)
{
    VelvetNoiseFFTConvolver<float> c;
    configure(c, 44100, 400);
    EXPECT_EQ(c.getKernelLength(), 17640);
    // No onParametersUpdate follows: the setter has to rebuild by itself, and the new length must
    // show before any block is processed.
    c.setSampleRate(96000);
    EXPECT_EQ(c.getKernelLength(), 38400);
    EXPECT_EQ(c.getLayout().pulseCount, 6400);
}

TEST(VelvetNoiseConvolver, SilentAndEmptyKernelsProcessSilence)
{
    // Zero length gives an empty kernel. 0.02 ms is 0.96 of a sample, rounded up to one, but a
    // cell is 480 samples long, so that sample stays zero. Either way the built kernel must
    // replace the unit impulse that passes input through.
    for (float lengthMs : {0.0f, 0.02f})
    {
        VelvetNoiseFFTConvolver<float> c;
        c.density = 100; // 0.02 ms is shorter than one cell
        c.sampleRate = 48000;
        c.lengthMs = lengthMs;
        c.onParametersUpdate();
        std::vector<float> const response = impulseResponse(c, 512, 64);
        for (float v : response)
            ASSERT_EQ(v, 0.0f) << lengthMs;
    }
}

TEST(VelvetNoiseConvolver, ProcessingAllocatesNothing)
{
    VelvetNoiseFFTConvolver<float> c;
    configure(c, 48000, 400);
    std::vector<float> input(512, 0.25f), buffer(512);
    c.process(input.data(), buffer.data(), 512); // takes the new convolver
    // Published before counting starts, because building may allocate. The first process call in
    // the loop takes it, so the hand-over itself is counted.
    configure(c, 48000, 300, 2);                 // published, taken below
    TestAllocations::Scope scope;
    // Alternates 37 and 512 samples, so that blocks start and end in the middle of partitions as
    // well as on their borders.
    for (int i = 0; i < 200; ++i)
        c.process(input.data(), buffer.data(), i % 2 ? 512 : 37);
    c.resetMemory();
    EXPECT_EQ(scope.allocations(), 0);
}

} // namespace
