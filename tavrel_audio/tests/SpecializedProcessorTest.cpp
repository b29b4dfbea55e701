// Under test: SpecializedAudioProcessor.

#include "tavrel_audio/processors/SpecializedAudioProcessor.h"
#include "tavrel_audio/processors/TemporaryBufferHolder.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using Tavrel::AudioProcessor;
using Tavrel::SpecializedAudioProcessor;
using Mode = AudioProcessor::ProcessingMode;
using Routing = AudioProcessor::RoutingMode;

namespace
{

/** A non-linear shaper with a one-sample memory, in sample type T:
    y = x / 3 + 0.1 x² + 0.25 × (previous y of that channel). Output right of the mono-to-stereo
    layout is −y; the stereo layout mixes, y = shape(l + r / 2). */
template <typename T>
class Shaper : public SpecializedAudioProcessor<T>
{
public:
    explicit Shaper(int numInputs = 2, int numOutputs = 2)
        : SpecializedAudioProcessor<T>(numInputs, numOutputs, 44100.0f)
    {}

    // The mono and mono-to-stereo hooks use the first element alone; the stereo ones use one per
    // output.
    T memory[2] = {0, 0};
    int largestHookBlock = 0;
    int hookCalls = 0;
    // Stays at -1 until the block size hook has run.
    int capacitySeenByBlockSizeHook = -1;
    int blockSizeHookCalls = 0;

    // Uses the old memory before replacing it, so a lost or repeated sample also changes the ones
    // that follow. From m = 0, x = 1 gives about 0.433 and a following x = 0 gives about 0.108.
    // Silence on cleared memory stays exactly 0.
    static T shape(T x, T& m)
    {
        T const y = x / T(3) + T(0.1) * x * x + T(0.25) * m;
        m = y;
        return y;
    }

    /** The same computation as the processor's stereo layout, on its own sample type. */
    static void referenceStereo(std::vector<T> const& l, std::vector<T> const& r, std::vector<T>& outL,
                                std::vector<T>& outR)
    {
        // Starts from cleared memory, so it matches the first block of a new processor. r, outL
        // and outR must be at least as long as l.
        T m[2] = {0, 0};
        for (std::size_t i = 0; i < l.size(); ++i)
        {
            T const a = l[i], b = r[i];
            outL[i] = shape(a + b / T(2), m[0]);
            outR[i] = shape(b + a / T(2), m[1]);
        }
    }

protected:
    // The process hooks below call this once per run, so hookCalls counts the chunks a block was
    // split into and largestHookBlock holds the greatest chunk length.
    void note(int n)
    {
        ++hookCalls;
        largestHookBlock = std::max(largestHookBlock, n);
    }
    void onProcessMono(T* in, T* out, int n) override
    {
        note(n);
        for (int i = 0; i < n; ++i)
            out[i] = shape(in[i], memory[0]);
    }
    void onProcessMonoToStereo(T* in, T* l, T* r, int n) override
    {
        note(n);
        for (int i = 0; i < n; ++i)
        {
            // shape() advances the memory, so it is called once and its result serves both sides.
            T const y = shape(in[i], memory[0]);
            l[i] = y;
            r[i] = -y;
        }
    }
    void onProcessStereo(T* a, T* b, T* l, T* r, int n) override
    {
        note(n);
        for (int i = 0; i < n; ++i)
        {
            // Both inputs are read before l is written, because in an in-place block l and a are
            // the same buffer.
            T const x = a[i], z = b[i];
            l[i] = shape(x + z / T(2), memory[0]);
            r[i] = shape(z + x / T(2), memory[1]);
        }
    }
    void onProcessStereoToDualMono(T* a, T* b, T* l, T* r, int n) override
    {
        note(n);
        for (int i = 0; i < n; ++i)
        {
            // Nothing is mixed here: left and right have separate inputs and separate memory.
            l[i] = shape(a[i], memory[0]);
            r[i] = shape(b[i], memory[1]);
        }
    }
    // Notes the capacity at this moment, which shows whether the buffers were resized before the
    // hook was called. The this-> is required because the base class depends on T.
    void onBlockSizeChange(int) override
    {
        ++blockSizeHookCalls;
        capacitySeenByBlockSizeHook = this->getConversionCapacity();
    }
    void onMemoryReset() override { memory[0] = memory[1] = 0; }
};

enum class Layout
{
    Mono,
    MonoToDualMono,
    MonoToStereo,
    Stereo,
    StereoToDualMono
};

// Shaper has no mono-to-dual-mono hook of its own, so that layout runs through the default of the
// base class.
Layout const allLayouts[] = {Layout::Mono, Layout::MonoToDualMono, Layout::MonoToStereo, Layout::Stereo,
                             Layout::StereoToDualMono};

char const* layoutName(Layout layout)
{
    switch (layout)
    {
        case Layout::Mono:
            return "Mono";
        case Layout::MonoToDualMono:
            return "MonoToDualMono";
        case Layout::MonoToStereo:
            return "MonoToStereo";
        case Layout::Stereo:
            return "Stereo";
        case Layout::StereoToDualMono:
            return "StereoToDualMono";
    }
    return "?";
}

int outputsOf(Layout layout)
{
    return layout == Layout::Mono ? 1 : 2;
}

// The caller passes all four channels; inR is ignored by the layouts with one input, and outR by
// Mono.
template <typename S>
void run(AudioProcessor& p, Layout layout, S* inL, S* inR, S* outL, S* outR, int n)
{
    switch (layout)
    {
        case Layout::Mono:
            p.processMono(inL, outL, n);
            return;
        case Layout::MonoToDualMono:
            p.processMonoToDualMono(inL, outL, outR, n);
            return;
        case Layout::MonoToStereo:
            p.processMonoToStereo(inL, outL, outR, n);
            return;
        case Layout::Stereo:
            p.processStereo(inL, inR, outL, outR, n);
            return;
        case Layout::StereoToDualMono:
            p.processStereoToDualMono(inL, inR, outL, outR, n);
            return;
    }
}

// A seed gives the same sequence on each call. Values are drawn in double and then cast, so the
// float signal is the rounded double signal of that seed.
template <typename S>
std::vector<S> signal(int n, int seed)
{
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<S> x(static_cast<std::size_t>(n));
    for (S& v : x)
        v = static_cast<S>(d(rng));
    return x;
}

// Needed because == finds a NaN unequal to itself and takes 0.0 and -0.0 as equal.
bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Conversion buffers

TEST(SpecializedProcessor, BlockSizesBelowOneChangeNothing)
{
    // No valid size has been set before these calls, so the buffers must still be null and the
    // subclass must not hear of a change.
    Shaper<double> p;
    p.setBlockSize(0);
    p.setBlockSize(-5);
    EXPECT_EQ(p.getBlockSize(), 0);
    EXPECT_EQ(p.getConversionCapacity(), 0);
    EXPECT_EQ(p.blockSizeHookCalls, 0);
    EXPECT_EQ(p.getInputConversionBuffer(0), nullptr);
    EXPECT_EQ(p.getOutputConversionBuffer(1), nullptr);
}

TEST(SpecializedProcessor, CapacityIsTheNextPowerOfTwo)
{
    struct Row
    {
        int size, capacity;
    };
    // A power of two is kept and one sample more doubles it: 512 stays 512, while 513 gives 1024.
    for (Row row : {Row{1, 1}, Row{2, 2}, Row{3, 4}, Row{512, 512}, Row{513, 1024}, Row{4097, 8192}})
    {
        Shaper<float> p;
        p.setBlockSize(row.size);
        EXPECT_EQ(p.getConversionCapacity(), row.capacity) << row.size;
        EXPECT_EQ(p.getBlockSize(), row.size);
        // The buffers were ready when the subclass heard of the new block size.
        EXPECT_EQ(p.capacitySeenByBlockSizeHook, row.capacity);
    }
}

TEST(SpecializedProcessor, BuffersAreAllocatedOnceAndReplacedZeroedWhenOutgrown)
{
    Shaper<double> p(2, 2);
    p.setBlockSize(300);
    double* const in0 = p.getInputConversionBuffer(0);
    double* const out1 = p.getOutputConversionBuffer(1);
    ASSERT_NE(in0, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(in0) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(out1) % 16, 0u);
    // Checks the whole capacity of 512, not just the 300 samples announced.
    for (int i = 0; i < 512; ++i)
    {
        EXPECT_EQ(in0[i], 0.0);
        EXPECT_EQ(out1[i], 0.0);
    }
    // 500 samples still fit in 512, so the pointers must stay the same, although the subclass is
    // told of the new size.
    p.setBlockSize(500);
    EXPECT_EQ(p.getInputConversionBuffer(0), in0);
    EXPECT_EQ(p.getOutputConversionBuffer(1), out1);
    EXPECT_EQ(p.blockSizeHookCalls, 2);

    // Fills the buffers with a non-zero value, so that the zeros expected after growing cannot be
    // left over from before.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
        {
            p.getInputConversionBuffer(c)[i] = 7.0;
            p.getOutputConversionBuffer(c)[i] = 7.0;
        }
    p.setBlockSize(513);
    EXPECT_EQ(p.getConversionCapacity(), 1024);
    for (int c = 0; c < 2; ++c)
    {
        double const* in = p.getInputConversionBuffer(c);
        double const* out = p.getOutputConversionBuffer(c);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(in) % 16, 0u);
        for (int i = 0; i < 1024; ++i)
        {
            ASSERT_EQ(in[i], 0.0) << c << " " << i;
            ASSERT_EQ(out[i], 0.0) << c << " " << i;
        }
    }
    // Smaller block sizes keep the buffers.
    double* const kept = p.getInputConversionBuffer(1);
    p.setBlockSize(16);
    EXPECT_EQ(p.getInputConversionBuffer(1), kept);
    EXPECT_EQ(p.getConversionCapacity(), 1024);
}

TEST(SpecializedProcessor, ChannelChangesKeepOneBufferPerChannelAndNeverShrink)
{
    Shaper<double> p(1, 1);
    EXPECT_EQ(p.getNumAllocatedInputBuffers(), 1);
    // 100 rounds up to 128, the capacity that a channel added later must get as well.
    p.setBlockSize(100);
    p.setNumInputChannels(2);
    ASSERT_EQ(p.getNumAllocatedInputBuffers(), 2);
    double const* added = p.getInputConversionBuffer(1);
    ASSERT_NE(added, nullptr);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(added[i], 0.0);

    // Dropping a channel keeps its buffer, so the number of buffers stays at the highest channel
    // count reached.
    p.setNumInputChannels(1);
    EXPECT_EQ(p.getNumAllocatedInputBuffers(), 2);
    p.setBlockSize(200);
    EXPECT_EQ(p.getConversionCapacity(), 256);
    EXPECT_NE(p.getInputConversionBuffer(0), nullptr);
    // The buffer of the channel no longer in use is replaced along with the other, so that all
    // share the capacity of 256.
    EXPECT_NE(p.getInputConversionBuffer(1), added);

    // Before any block size, new channels get no buffer.
    Shaper<float> q(0, 0);
    EXPECT_EQ(q.getNumAllocatedOutputBuffers(), 0);
    // The entries exist from here on but stay null until a block size is known.
    q.setNumOutputChannels(3);
    EXPECT_EQ(q.getNumAllocatedOutputBuffers(), 3);
    EXPECT_EQ(q.getOutputConversionBuffer(2), nullptr);
    q.setBlockSize(8);
    EXPECT_NE(q.getOutputConversionBuffer(2), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Other-type calls

TEST(SpecializedProcessor, FloatCallOfADoubleProcessorReturnsTheRoundedDoubleResult)
{
    constexpr int n = 200;
    for (Layout layout : allLayouts)
    {
        SCOPED_TRACE(layoutName(layout));
        // The reference gets no block size, because blocks of its own type need no conversion
        // buffers.
        Shaper<double> viaFloat, reference;
        viaFloat.setBlockSize(n);
        std::vector<float> l = signal<float>(n, 1), r = signal<float>(n, 2), outL(n), outR(n);
        std::vector<double> dl(l.begin(), l.end()), dr(r.begin(), r.end()), refL(n), refR(n);
        // Runs three blocks in a row, so the memory has to carry over from call to call just as it
        // does in the reference.
        for (int block = 0; block < 3; ++block)
        {
            run<float>(viaFloat, layout, l.data(), r.data(), outL.data(), outR.data(), n);
            run<double>(reference, layout, dl.data(), dr.data(), refL.data(), refR.data(), n);
            for (int i = 0; i < n; ++i)
            {
                // The expected sample is the full double result, rounded to float once at the end.
                ASSERT_EQ(outL[static_cast<std::size_t>(i)], static_cast<float>(refL[static_cast<std::size_t>(i)]))
                    << i;
                if (outputsOf(layout) == 2)
                {
                    ASSERT_EQ(outR[static_cast<std::size_t>(i)], static_cast<float>(refR[static_cast<std::size_t>(i)]))
                        << i;
                }
            }
        }
        // The double computation is not the float one: the test would notice a float path.
        std::vector<float> l2 = l, r2 = r, floatL(n), floatR(n);
        Shaper<float> single;
        run<float>(single, layout, l2.data(), r2.data(), floatL.data(), floatR.data(), n);
        bool differs = false;
        for (int i = 0; i < n; ++i)
            differs =
                differs || floatL[static_cast<std::size_t>(i)] != static_cast<float>(refL[static_cast<std::size_t>(i)]);
        EXPECT_TRUE(differs);
    }
}

TEST(SpecializedProcessor, DoubleCallOfAFloatProcessorRoundsTheInputAndWidensTheResult)
{
    constexpr int n = 64;
    Shaper<float> p, reference;
    p.setBlockSize(n);
    std::vector<double> l = signal<double>(n, 3), r = signal<double>(n, 4), outL(n), outR(n);
    std::vector<float> fl(n), fr(n), refL(n), refR(n);
    // The reference receives input already rounded to float, which is what the conversion has to
    // do with the double input.
    for (int i = 0; i < n; ++i)
    {
        fl[static_cast<std::size_t>(i)] = static_cast<float>(l[static_cast<std::size_t>(i)]);
        fr[static_cast<std::size_t>(i)] = static_cast<float>(r[static_cast<std::size_t>(i)]);
    }
    p.processStereo(l.data(), r.data(), outL.data(), outR.data(), n);
    reference.processStereo(fl.data(), fr.data(), refL.data(), refR.data(), n);
    for (int i = 0; i < n; ++i)
    {
        // Widening a float to double is exact, so equality can be demanded.
        EXPECT_EQ(outL[static_cast<std::size_t>(i)], static_cast<double>(refL[static_cast<std::size_t>(i)]));
        EXPECT_EQ(outR[static_cast<std::size_t>(i)], static_cast<double>(refR[static_cast<std::size_t>(i)]));
    }
}

TEST(SpecializedProcessor, BypassedOtherTypeCallIsBitExact)
{
    constexpr int n = 4096;
    // Every class of float: random bit patterns (normals, subnormals, both zeros, infinities and
    // quiet NaNs with payloads). Signalling NaNs are left out: widening quiets them.
    std::mt19937 rng(7);
    std::vector<float> l(n), r(n);
    for (int i = 0; i < n; ++i)
    {
        for (float* v : {&l[static_cast<std::size_t>(i)], &r[static_cast<std::size_t>(i)]})
        {
            // Taking the draw as a bit pattern reaches exponents that a uniform distribution of
            // values would hardly ever produce.
            std::uint32_t bits = rng();
            // All exponent bits set and a non-zero mantissa mean NaN. Setting the top mantissa bit
            // makes it quiet and keeps the remaining payload bits: 0x7f800001 becomes 0x7fc00001.
            if ((bits & 0x7f800000u) == 0x7f800000u && (bits & 0x007fffffu) != 0)
                bits |= 0x00400000u;
            std::memcpy(v, &bits, sizeof bits);
        }
    }
    float const specials[] = {0.0f,
                              -0.0f,
                              std::numeric_limits<float>::denorm_min(),
                              -std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
    // Puts the special values in the first eight samples of l, since random draws may miss them.
    std::copy(std::begin(specials), std::end(specials), l.begin());

    for (bool master : {false, true})
        for (Layout layout : allLayouts)
        {
            SCOPED_TRACE(testing::Message() << layoutName(layout) << (master ? ", master bypass" : ", own bypass"));
            Shaper<double> p;
            p.setBlockSize(256); // blocks larger than announced run in chunks
            // Bypass can come from the master mode or from the processor's own mode, and both must
            // give the same output.
            if (master)
                p.setMasterProcessingMode(Mode::Bypass, true);
            else
                p.setProcessingMode(Mode::Bypass);
            // Prefilled with 1 so that samples left unwritten are noticed.
            std::vector<float> outL(n, 1.0f), outR(n, 1.0f);
            run<float>(p, layout, l.data(), r.data(), outL.data(), outR.data(), n);
            // Layouts with one input must repeat the left input on the second output.
            bool const stereoIn = layout == Layout::Stereo || layout == Layout::StereoToDualMono;
            for (int i = 0; i < n; ++i)
            {
                ASSERT_TRUE(sameBits(outL[static_cast<std::size_t>(i)], l[static_cast<std::size_t>(i)])) << i;
                if (outputsOf(layout) == 2)
                {
                    ASSERT_TRUE(
                        sameBits(outR[static_cast<std::size_t>(i)], (stereoIn ? r : l)[static_cast<std::size_t>(i)]))
                        << i;
                }
            }
            EXPECT_EQ(p.hookCalls, 0);
            // In place as well.
            std::vector<float> inPlace = l;
            p.processMono(inPlace.data(), inPlace.data(), n);
            // Compares bytes, so that NaNs and signed zeros are judged by their bits.
            EXPECT_EQ(std::memcmp(inPlace.data(), l.data(), sizeof(float) * n), 0);
        }
}

TEST(SpecializedProcessor, OtherTypeCallsFollowTheProcessingMode)
{
    constexpr int n = 48;
    std::vector<float> l = signal<float>(n, 5), r = signal<float>(n, 6);
    {
        Shaper<double> p;
        p.setBlockSize(n);
        p.setProcessingMode(Mode::Mute);
        // The outputs start at 1, so a mute that merely skipped writing would fail.
        std::vector<float> outL(n, 1.0f), outR(n, 1.0f);
        p.processStereo(l.data(), r.data(), outL.data(), outR.data(), n);
        EXPECT_EQ(outL, std::vector<float>(n, 0.0f));
        EXPECT_EQ(outR, std::vector<float>(n, 0.0f));
        EXPECT_EQ(p.hookCalls, 0);
    }
    {
        // A processor whose hook answers silence with silence: the tail is the dry input.
        Shaper<double> p;
        p.setBlockSize(n);
        p.setProcessingMode(Mode::TemporaryTail);
        std::vector<float> outL(n), outR(n);
        // The hook is given silence, and with cleared memory shape() answers exactly 0. Adding
        // that to the input leaves the input unchanged, so the outputs can be compared for
        // equality.
        p.processStereo(l.data(), r.data(), outL.data(), outR.data(), n);
        EXPECT_EQ(outL, l);
        EXPECT_EQ(outR, r);
        EXPECT_EQ(p.getTemporaryElapsedSamples(), n);
    }
}

TEST(SpecializedProcessor, LargerBlockThanAnnouncedRunsInChunksWithoutAllocating)
{
    constexpr int n = 1000;
    for (Layout layout : allLayouts)
    {
        SCOPED_TRACE(layoutName(layout));
        // The reference runs all 1000 samples as one block of its own type, so equal results show
        // that the memory crosses the chunk borders intact.
        Shaper<double> chunked, reference;
        chunked.setBlockSize(64);
        std::vector<float> l = signal<float>(n, 8), r = signal<float>(n, 9), outL(n), outR(n);
        std::vector<double> dl(l.begin(), l.end()), dr(r.begin(), r.end()), refL(n), refR(n);
        double* const bufferBefore = chunked.getInputConversionBuffer(0);
        long allocations = 0;
        {
            // Encloses the call alone, since the setup and the assertions may allocate.
            TestAllocations::Scope scope;
            run<float>(chunked, layout, l.data(), r.data(), outL.data(), outR.data(), n);
            allocations = scope.allocations();
        }
        EXPECT_EQ(allocations, 0);
        // The oversized block must leave the buffers as they are; growing them would mean
        // allocating during processing.
        EXPECT_EQ(chunked.getConversionCapacity(), 64);
        EXPECT_EQ(chunked.getInputConversionBuffer(0), bufferBefore);
        EXPECT_EQ(chunked.largestHookBlock, 64);
        EXPECT_EQ(chunked.hookCalls, 16); // 15 × 64 + 40
        run<double>(reference, layout, dl.data(), dr.data(), refL.data(), refR.data(), n);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ(outL[static_cast<std::size_t>(i)], static_cast<float>(refL[static_cast<std::size_t>(i)])) << i;
            if (outputsOf(layout) == 2)
            {
                ASSERT_EQ(outR[static_cast<std::size_t>(i)], static_cast<float>(refR[static_cast<std::size_t>(i)]))
                    << i;
            }
        }
    }
}

TEST(SpecializedProcessor, ChunkedBlockIsRenderedByOneRendererEvenWhenItsTemporaryModeEnds)
{
    Shaper<double> p;
    // 32000 samples per second over 3.125 ms give the 100 samples checked below.
    p.setSampleRate(32000.0f);
    p.setBlockSize(64);
    p.setTemporaryProcessingModeSettings(3.125f, Mode::Normal, false);
    ASSERT_EQ(p.getTemporaryLength(), 100);
    p.setProcessingMode(Mode::TemporaryPostMute);
    std::vector<float> l = signal<float>(256, 10), r = signal<float>(256, 11), outL(256, 1.0f), outR(256, 1.0f);
    // The block runs as four chunks of 64. The 100 samples of the temporary mode end inside the
    // second chunk, yet the rest must stay silent. Choosing the renderer anew for each chunk would
    // let sound through from the third on.
    p.processStereo(l.data(), r.data(), outL.data(), outR.data(), 256);
    EXPECT_EQ(outL, std::vector<float>(256, 0.0f));
    EXPECT_EQ(outR, std::vector<float>(256, 0.0f));
    // The mode has ended by the time the call returns, although the mute held to the end of the
    // block.
    EXPECT_EQ(p.getProcessingMode(), Mode::Normal);
    // The hook runs once per chunk even though its output is muted.
    EXPECT_EQ(p.hookCalls, 4);
}

TEST(SpecializedProcessor, WithoutConversionBuffersOtherTypeCallsAreSilent)
{
    std::vector<float> l(32, 0.5f), r(32, 0.25f);
    {
        Shaper<double> unprepared;
        std::vector<float> outL(32, 1.0f), outR(32, 1.0f);
        // No block size was set, so there is nothing to convert into. The outputs must be cleared,
        // not left at 1.
        unprepared.processStereo(l.data(), r.data(), outL.data(), outR.data(), 32);
        EXPECT_EQ(outL, std::vector<float>(32, 0.0f));
        EXPECT_EQ(outR, std::vector<float>(32, 0.0f));
        EXPECT_EQ(unprepared.hookCalls, 0);
        // Own-type blocks need no conversion buffers.
        double x[4] = {1, 1, 1, 1}, y[4];
        unprepared.processMono(x, y, 4);
        EXPECT_EQ(unprepared.hookCalls, 1);
    }
    {
        // A mono processor asked for a stereo layout of the other type has no second buffer.
        Shaper<double> mono(1, 1);
        mono.setBlockSize(32);
        // Mono is left out because a single buffer on each side is enough for it; it is checked
        // after the loop.
        for (Layout layout : {Layout::MonoToDualMono, Layout::MonoToStereo, Layout::Stereo, Layout::StereoToDualMono})
        {
            std::vector<float> outL(32, 1.0f), outR(32, 1.0f);
            run<float>(mono, layout, l.data(), r.data(), outL.data(), outR.data(), 32);
            EXPECT_EQ(outL, std::vector<float>(32, 0.0f)) << layoutName(layout);
            EXPECT_EQ(outR, std::vector<float>(32, 0.0f)) << layoutName(layout);
        }
        std::vector<float> out(32);
        mono.processMono(l.data(), out.data(), 32);
        // The first sample is 0.5 / 3 + 0.1 × 0.25, about 0.19, so the mono layout still works.
        EXPECT_NE(out[0], 0.0f);
    }
}

TEST(SpecializedProcessor, OtherTypeMultichannelConvertsInNormalAndCopiesDirectlyInBypass)
{
    constexpr int n = 16;
    Shaper<double> p;
    p.setBlockSize(n);
    p.setRoutingMode(Routing::Stereo);
    std::vector<float> l = signal<float>(n, 12), r = signal<float>(n, 13), outL(n), outR(n);
    float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {outL.data(), outR.data()};
    p.processMultichannel(ins, outs, 2, 2, n);
    // The 16 samples fit the capacity, so one hook call covers the block.
    EXPECT_EQ(p.hookCalls, 1);
    std::vector<double> dl(l.begin(), l.end()), dr(r.begin(), r.end()), dL(n), dR(n);
    // The processor is new, so its memory starts at zero like that of the reference.
    Shaper<double>::referenceStereo(dl, dr, dL, dR);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(outL[static_cast<std::size_t>(i)], static_cast<float>(dL[static_cast<std::size_t>(i)]));

    // A signalling NaN survives a direct copy (a conversion would quiet it).
    std::uint32_t const signalling = 0x7f800001u;
    // The bits are copied in with memcpy, because handling the value as a float could already
    // quiet the NaN.
    std::memcpy(&l[0], &signalling, sizeof signalling);
    p.setProcessingMode(Mode::Bypass);
    p.processMultichannel(ins, outs, 2, 2, n);
    // Compared by bytes, since a NaN is unequal to itself.
    EXPECT_EQ(std::memcmp(outL.data(), l.data(), sizeof(float) * n), 0);
}

TEST(SpecializedProcessor, NoOtherTypeRendererAllocates)
{
    // Larger than the 128 announced below, so converted blocks need chunks of 128, 128 and 44
    // samples.
    constexpr int n = 300;
    for (Mode::Value mode : {Mode::Normal, Mode::Bypass, Mode::Mute, Mode::TemporaryPostMute, Mode::TemporaryTail})
    {
        SCOPED_TRACE(mode);
        Shaper<double> d;
        Shaper<float> f;
        d.setBlockSize(128);
        f.setBlockSize(128);
        d.setProcessingMode(mode);
        f.setProcessingMode(mode);
        // The two routings differ, so the multichannel calls below exercise two layouts.
        d.setRoutingMode(Routing::StereoToDualMono);
        f.setRoutingMode(Routing::MonoToStereo);
        std::vector<float> fl(n, 0.5f), fr(n, 0.5f);
        std::vector<double> dl(n, 0.5), dr(n, 0.5);
        float* fb[2] = {fl.data(), fr.data()};
        double* db[2] = {dl.data(), dr.data()};
        long allocations = 0;
        {
            TestAllocations::Scope scope;
            for (Layout layout : allLayouts)
            {
                // The inputs double as outputs, so the samples change from call to call; the test
                // looks only at the allocation count.
                run<float>(d, layout, fl.data(), fr.data(), fl.data(), fr.data(), n);
                run<double>(f, layout, dl.data(), dr.data(), dl.data(), dr.data(), n);
                // A call in the processor's own type, held to the same rule.
                run<double>(d, layout, dl.data(), dr.data(), dl.data(), dr.data(), n);
            }
            d.processMultichannel(fb, fb, 2, 2, n);
            f.processMultichannel(db, db, 2, 2, n);
            allocations = scope.allocations();
        }
        EXPECT_EQ(allocations, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Scratch buffers

template <typename Holder>
void checkHolder()
{
    using T = std::remove_pointer_t<decltype(std::declval<Holder>().getBuffer(0))>;
    // A new holder already has 512 zeroed samples per buffer, before any call to setBlockSize.
    Holder h;
    EXPECT_EQ(h.getBlockSize(), 512);
    EXPECT_EQ(h.getCapacity(), 512);
    std::vector<T*> before;
    for (int b = 0; b < Holder::numBuffers; ++b)
    {
        T* buffer = h.getBuffer(b);
        ASSERT_NE(buffer, nullptr);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(buffer[i], T(0));
        // The values differ by buffer and position: sample 5 of buffer 2 holds 2005. The largest,
        // 3511, is exact in float.
        for (int i = 0; i < 512; ++i)
            buffer[i] = static_cast<T>(b * 1000 + i);
        before.push_back(buffer);
        // The three ways to reach a buffer must give the same pointer.
        EXPECT_EQ(h[b], buffer);
        EXPECT_EQ(h.getBuffers()[b], buffer);
    }
    // A smaller size changes the block size but neither the capacity nor the pointers.
    h.setBlockSize(256);
    EXPECT_EQ(h.getBlockSize(), 256);
    EXPECT_EQ(h.getCapacity(), 512);
    for (int b = 0; b < Holder::numBuffers; ++b)
        EXPECT_EQ(h.getBuffer(b), before[static_cast<std::size_t>(b)]);
    // Grows to exactly 1000, not to a power of two as the conversion buffers do.
    h.setBlockSize(1000);
    EXPECT_EQ(h.getBlockSize(), 1000);
    EXPECT_EQ(h.getCapacity(), 1000);
    for (int b = 0; b < Holder::numBuffers; ++b)
    {
        T* buffer = h.getBuffer(b);
        // Growing keeps the old samples, whereas the conversion buffers come back zeroed. The
        // pointer is fetched again because the storage may have moved.
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(buffer[i], static_cast<T>(b * 1000 + i));
        buffer[999] = T(1); // the grown part is usable
    }
    // 600 is less than the capacity reached, so the storage stays at 1000.
    h.setBlockSize(600);
    EXPECT_EQ(h.getCapacity(), 1000);
    EXPECT_EQ(h.getBlockSize(), 600);
}

namespace
{
template <typename T, int N>
struct CountedHolder : Tavrel::TemporaryBufferHolder<T, N>
{
    // Lets checkHolder loop over the buffers knowing just the holder type.
    static constexpr int numBuffers = N;
};
} // namespace

TEST(SpecializedProcessor, TemporaryBufferHolderGrowsAndKeepsItsSamples)
{
    // A failed ASSERT returns from checkHolder alone, so the holders after it are still checked.
    checkHolder<CountedHolder<float, 1>>();
    checkHolder<CountedHolder<float, 2>>();
    checkHolder<CountedHolder<float, 4>>();
    checkHolder<CountedHolder<double, 1>>();
    checkHolder<CountedHolder<double, 2>>();
    checkHolder<CountedHolder<double, 4>>();
}
