// Under test: PolyphaseIIROversampler.
// The oversampling cascade: factor handling, buffers, pass-band fidelity, image and alias rejection,
// latency, and which state survives which call.

#include "tavrel_core/tests/AllocationCounter.h"
#include "tavrel_dsp/oversampling/PolyphaseIIROversampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using namespace Tavrel;

namespace
{

constexpr double pi = 3.14159265358979323846;
using Oversampler = PolyphaseIIROversampler<double>;
using Prototype = PolyphaseIIRPrototype<double>;

// The application's stages: transition 0.01 / 8 sections, 0.025 / 4, 0.05 / 2.
Array<Prototype> applicationPrototypes()
{
    // A section count above zero is used as it stands, so the middle value can stay 0.
    // PrototypeWithoutCountDerivesIt covers the other form.
    Prototype const p[] = {{0.01, 0.0, 8}, {0.025, 0.0, 4}, {0.05, 0.0, 2}};
    return Array<Prototype>(p);
}

/** Inner processing that copies its input and records what it was given. */
struct CopyProcessor
{
    int calls = 0;
    int lastLength = 0;
    int longestBlock = 0;
    // The two pointers are kept to be compared with the expected buffers, which shows whether the
    // oversampler handed over the caller's memory or a stage's own.
    double* lastIn = nullptr;
    double* lastOut = nullptr;

    void processMono(double* in, double* out, int n)
    {
        ++calls;
        lastLength = n;
        longestBlock = std::max(longestBlock, n);
        lastIn = in;
        lastOut = out;
        // memmove, because at factor 1 an in-place call passes the same pointer as input and
        // output.
        std::memmove(out, in, sizeof(double) * static_cast<size_t>(n));
    }
};

/** Copies its input and keeps every top-rate sample it saw. */
struct CaptureProcessor
{
    std::vector<double> seen;
    void processMono(double* in, double* out, int n)
    {
        seen.insert(seen.end(), in, in + n);
        std::memmove(out, in, sizeof(double) * static_cast<size_t>(n));
    }
};

/** Replaces its input by a continuous tone (cycles per sample of its own rate). */
struct ToneProcessor
{
    double frequency = 0.0;
    // Runs on across calls, so the tone has no phase jump at block boundaries. Such a jump would
    // spread energy over the spectrum and spoil the rejection measurement.
    long long position = 0;
    void processMono(double*, double* out, int n)
    {
        for (int i = 0; i < n; ++i, ++position)
            out[i] = std::sin(2.0 * pi * frequency * double(position));
    }
};

std::vector<double> sine(int length, double frequency, double amplitude = 1.0, double phase = 0.0)
{
    std::vector<double> x(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        x[size_t(i)] = amplitude * std::sin(2.0 * pi * frequency * i + phase);
    return x;
}

struct Tone
{
    double amplitude;
    double phase; // of sin(2π f n + phase) at n = start
};

// Amplitude and phase of the component at f over x[start .. start + length), f·length an integer.
Tone measure(std::vector<double> const& x, int start, int length, double f)
{
    // Correlates with a sine and a cosine. Over a whole number of cycles the squares sum to length
    // / 2 and the mixed products to 0, hence the factor 2 / length below; other tones with a whole
    // number of cycles in the window drop out as well.
    double s = 0.0, c = 0.0;
    for (int i = 0; i < length; ++i)
    {
        double const w = 2.0 * pi * f * i;
        s += x[size_t(start + i)] * std::sin(w);
        c += x[size_t(start + i)] * std::cos(w);
    }
    s *= 2.0 / length;
    c *= 2.0 / length;
    // For A·sin(w + φ) the sums are s = A·cos φ and c = A·sin φ, so the root gives A and atan2(c,
    // s) gives φ. The phase refers to x[start], since w begins at 0 there.
    return {std::sqrt(s * s + c * c), std::atan2(c, s)};
}

// Runs x through the oversampler in blocks, in place, with a copy as the inner processing.
template <typename Inner>
std::vector<double> runMono(Oversampler& os, std::vector<double> x, int block, Inner& inner)
{
    for (size_t done = 0; done < x.size(); done += size_t(block))
    {
        // The last block takes what is left: 1000 samples in blocks of 7 give 142 full blocks and
        // one of 6. x is the function's own copy, so the in-place run leaves the caller's signal
        // intact.
        int const n = int(std::min(x.size() - done, size_t(block)));
        os.processMono(x.data() + done, x.data() + done, n, inner);
    }
    return x;
}

// For tests that look at the output alone; the copying processor and its records are dropped on
// return.
std::vector<double> runMono(Oversampler& os, std::vector<double> x, int block)
{
    CopyProcessor inner;
    return runMono(os, std::move(x), block, inner);
}

// For amplitude ratios: 1e-5 is −100 dB. A ratio of 0 gives minus infinity, which still passes the
// "less than" checks of the rejection tests.
double db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

} // namespace

// A new oversampler stands at its highest factor, 2 to the number of stages, but has no stage
// buffers until setBlockSize is called. With no stages at all, the factor is 1 and the latency 0.
TEST(Oversampler, ConstructionState)
{
    Oversampler os(applicationPrototypes());
    EXPECT_EQ(os.getNumStages(), 3);
    EXPECT_EQ(os.getMaximumFactor(), 8);
    EXPECT_EQ(os.getOversamplingFactor(), 8);
    EXPECT_EQ(os.getAllocatedBlockSize(), 0);
    for (int d = 0; d < 3; ++d)
        for (int ch : {0, 1})
        {
            EXPECT_EQ(os.getStageBuffer(d, ch, false), nullptr);
            EXPECT_EQ(os.getStageBuffer(d, ch, true), nullptr);
        }
    EXPECT_EQ(os.getUpsampler(0).getNumSections(), 8);
    EXPECT_EQ(os.getUpsampler(2).getNumSections(), 2);

    Oversampler none{Array<Prototype>()};
    EXPECT_EQ(none.getMaximumFactor(), 1);
    EXPECT_EQ(none.getOversamplingFactor(), 1);
    EXPECT_EQ(none.getLatency(), 0.0f);
}

TEST(Oversampler, PrototypeWithoutCountDerivesIt)
{
    // A count of 0 asks for the number of sections to be computed from the first two values, the
    // transition 0.05 and the rejection of 100.
    Prototype const p[] = {{0.05, 100.0, 0}};
    Oversampler os{Array<Prototype>(p)};
    EXPECT_EQ(os.getUpsampler(0).getNumSections(), PolyphaseIIRDesigner::computeNumberOfCoefficients(100.0, 0.05));
    EXPECT_EQ(os.getDownsampler(0).getNumSections(), os.getUpsampler(0).getNumSections());
}

TEST(Oversampler, FactorOnePassesTheBlockStraightThrough)
{
    Oversampler os(applicationPrototypes());
    EXPECT_TRUE(os.setOversamplingFactor(1));
    os.setBlockSize(16);
    EXPECT_EQ(os.getLatency(), 0.0f);

    std::vector<double> inL = sine(16, 0.37), inR = sine(16, 0.11), outL(16), outR(16);
    CopyProcessor left, right;
    os.processMono(inL.data(), outL.data(), 16, left);
    EXPECT_EQ(left.calls, 1);
    // At factor 1 the inner processing receives the caller's own pointers and not a stage buffer,
    // so no copy or filter lies between.
    EXPECT_EQ(left.lastIn, inL.data());
    EXPECT_EQ(left.lastOut, outL.data());
    EXPECT_EQ(left.lastLength, 16);
    EXPECT_EQ(outL, inL);

    os.processStereo(inL.data(), inR.data(), outL.data(), outR.data(), 16, left, right);
    EXPECT_EQ(left.calls, 2);
    EXPECT_EQ(left.lastIn, inL.data());
    EXPECT_EQ(right.calls, 1);
    EXPECT_EQ(right.lastIn, inR.data());
    EXPECT_EQ(right.lastOut, outR.data());
    EXPECT_EQ(outL, inL);
    EXPECT_EQ(outR, inR);

    // Without any block size, factor 1 still needs no buffer.
    Oversampler unprepared(applicationPrototypes());
    unprepared.setOversamplingFactor(1);
    std::vector<double> out(16);
    unprepared.processMono(inL.data(), out.data(), 16, left);
    EXPECT_EQ(out, inL);
}

TEST(Oversampler, InnerProcessingRunsAtTheFactorsRate)
{
    for (int factor : {2, 4, 8})
    {
        SCOPED_TRACE(factor);
        Oversampler os(applicationPrototypes());
        os.setOversamplingFactor(factor);
        os.setBlockSize(32);
        std::vector<double> x = sine(32, 0.01);
        CopyProcessor inner;
        os.processMono(x.data(), x.data(), 32, inner);
        EXPECT_EQ(inner.calls, 1);
        // The inner processing is called once for the whole block, with the length scaled by the
        // factor: 32 samples become 256 at factor 8.
        EXPECT_EQ(inner.lastLength, 32 * factor);
        // The inner processing reads the last stage's upsampled buffer and writes its processed one.
        int lastStage = 0;
        // Finds the index of the last stage in use. For 8 the loop sees 8 and 4 and ends at stage
        // 2; for 2 it doesn't run and stage 0 remains.
        for (int f = factor; f > 2; f /= 2)
            ++lastStage;
        EXPECT_EQ(inner.lastIn, os.getStageBuffer(lastStage, 0, false));
        EXPECT_EQ(inner.lastOut, os.getStageBuffer(lastStage, 0, true));
    }
}

TEST(Oversampler, FactorIsKeptAPowerOfTwoWithinRange)
{
    struct Case
    {
        int requested, used;
    };
    // Requests between powers of two go up, as 3 to 4 and 5 to 8. Anything below 1 becomes 1, and
    // anything above the three stages' maximum becomes 8.
    Case const cases[] = {{-4, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {8, 8}, {16, 8}, {1000, 8}};
    for (Case const& c : cases)
    {
        Oversampler os(applicationPrototypes());
        // Moves away from the initial factor 8 first. Otherwise a request for 8 or more that was
        // simply ignored would look correct.
        os.setOversamplingFactor(2);
        os.setOversamplingFactor(c.requested);
        EXPECT_EQ(os.getOversamplingFactor(), c.used) << c.requested;
    }
}

TEST(Oversampler, ReportedLatencyIsTheSumOfTheStagesInUse)
{
    struct Case
    {
        int factor;
        float approximate;
    };
    Case const cases[] = {{1, 0.0f}, {2, 5.24f}, {4, 6.86f}, {8, 7.36f}};
    Oversampler os(applicationPrototypes());
    for (Case const& c : cases)
    {
        os.setOversamplingFactor(c.factor);
        float expected = 0.0f;
        // Stage d runs at 2 << d times the base rate and reports its latency in samples of that
        // rate, so the division turns it into base-rate samples. At factor 4 the loop takes stages
        // 0 and 1; at factor 1 it takes none.
        for (int d = 0; (2 << d) <= c.factor; ++d)
            expected += (os.getUpsampler(d).getLatency() + os.getDownsampler(d).getLatency()) / float(2 << d);
        EXPECT_EQ(os.getLatency(), expected) << c.factor;
        // The approximate figures show what each stage adds: 5.24 samples for the first, 1.62 for
        // the second and 0.50 for the third.
        EXPECT_NEAR(os.getLatency(), c.approximate, 0.01f) << c.factor;
    }
}

TEST(Oversampler, DcPassesAtUnityGain)
{
    for (int factor : {2, 4, 8})
    {
        SCOPED_TRACE(factor);
        Oversampler os(applicationPrototypes());
        os.setOversamplingFactor(factor);
        os.setBlockSize(64);
        // The sections closest to the band edge ring for a few thousand samples (pole at −0.99).
        std::vector<double> left(8192, 0.7), right(8192, -0.25);
        CopyProcessor a, b;
        // The channels carry different constants, so a swap or a leak between them would show as
        // well as a gain error.
        for (int i = 0; i < 8192; i += 64)
            os.processStereo(left.data() + i, right.data() + i, left.data() + i, right.data() + i, 64, a, b);
        // Looks at the last 2048 samples, once the start-up ringing has faded below the 1e-12
        // tolerance.
        for (int i = 6144; i < 8192; ++i)
        {
            ASSERT_NEAR(left[size_t(i)], 0.7, 1e-12) << i;
            ASSERT_NEAR(right[size_t(i)], -0.25, 1e-12) << i;
        }
    }
}

TEST(Oversampler, PassBandSineKeepsItsAmplitudeAndComesOutDelayedByTheLatency)
{
    // The stages' pass-band ripple is at most a few 1e-6 (see the design tests); up and down
    // through all three stages stays within 1e-5 of the input amplitude, well inside the pass
    // band of the first stage (0.49 of the base rate).
    int const length = 4096;
    // The first half of the signal is left to the filters' settling. The window of 2048 then holds
    // a whole number of cycles of each tone, as measure requires.
    int const start = 2048;
    int const window = 2048;
    for (int factor : {2, 4, 8})
        for (int cycles : {2, 41, 205, 614, 870, 921}) // 0.001 to 0.45 of the base rate
        {
            double const f = double(cycles) / window;
            SCOPED_TRACE(testing::Message() << "factor " << factor << ", f " << f);
            Oversampler os(applicationPrototypes());
            os.setOversamplingFactor(factor);
            os.setBlockSize(256);
            std::vector<double> const in = sine(length, f, 0.5);
            std::vector<double> const out = runMono(os, in, 256);

            Tone const t = measure(out, start, window, f);
            EXPECT_NEAR(t.amplitude, 0.5, 0.5e-5);

            // A phase gives a delay only up to whole periods. With 2 cycles in 2048 samples one
            // period is 1024 samples, far more than the largest latency of about 7.4, so the
            // result is unambiguous; at 921 cycles a period is just 2.2 samples.
            if (cycles == 2)
            {
                // At low frequencies the delay is the phase delay near DC that the stages report.
                Tone const reference = measure(in, start, window, f);
                double const delay = (reference.phase - t.phase) / (2.0 * pi * f);
                EXPECT_NEAR(delay, os.getLatency(), 0.01);
            }
        }
}

TEST(Oversampler, ImagesAreRejectedAtTheTopRate)
{
    // A 0.1·fs sine seen by the inner processing: everything but the sine itself is an image of it
    // (k·fs ± 0.1·fs), held down by the stages that made it. The stages reject about 140 dB (base
    // rate to 2x), 87 dB (2x to 4x) and 53 dB (4x to 8x).
    struct Case
    {
        int factor;
        double minimumRejectionDb;
    };
    Case const cases[] = {{2, 130.0}, {4, 85.0}, {8, 52.0}};
    int const window = 1024; // base-rate samples analysed
    // 102 whole cycles fit the base-rate window. At the top rate both the window and the period
    // grow by the factor, so the tone and its images keep whole cycle counts there too.
    double const f0 = 102.0 / window;
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.factor);
        Oversampler os(applicationPrototypes());
        os.setOversamplingFactor(c.factor);
        os.setBlockSize(128);
        CaptureProcessor capture;
        runMono(os, sine(4 * window, f0), 128, capture);

        int const topWindow = window * c.factor;
        // Takes the last quarter of the captured samples and leaves the first three to the
        // settling of the filters.
        int const start = int(capture.seen.size()) - topWindow;
        double const fTop = f0 / c.factor;
        EXPECT_NEAR(measure(capture.seen, start, topWindow, fTop).amplitude, 1.0, 1e-5);
        // Image frequencies are multiples of the base rate, so dividing by the factor gives cycles
        // per top-rate sample. Those above half the top rate coincide with a lower one: at factor
        // 2, 1 + f0 mirrors to 1 − f0, so that component is measured twice.
        for (int k = 1; k < c.factor; ++k)
            for (double image : {k - f0, k + f0})
            {
                double const level = measure(capture.seen, start, topWindow, image / c.factor).amplitude;
                EXPECT_LT(db(level), -c.minimumRejectionDb) << "image at " << image << " fs";
            }
    }
}

TEST(Oversampler, ContentAboveTheBaseNyquistIsRejectedOnTheWayDown)
{
    struct Case
    {
        int factor;
        double tone; // in multiples of the base rate
        double minimumRejectionDb;
    };
    Case const cases[] = {{2, 0.7, 130.0}, {2, 0.98, 130.0}, {4, 1.3, 85.0}, {4, 0.6, 130.0}, {8, 2.9, 52.0}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "factor " << c.factor << ", tone " << c.tone);
        Oversampler os(applicationPrototypes());
        os.setOversamplingFactor(c.factor);
        os.setBlockSize(100);
        // The tone replaces whatever comes up from the silent input, so the result depends on the
        // way down alone.
        ToneProcessor tone;
        // Converts from multiples of the base rate to cycles per top-rate sample: 1.3 at factor 4
        // is 0.325.
        tone.frequency = c.tone / c.factor;
        std::vector<double> const out = runMono(os, std::vector<double>(4000, 0.0), 100, tone);
        double energy = 0.0;
        // The first 2000 outputs are skipped as settling. Total energy is used instead of measure
        // because it catches the remainder at whatever frequency it folds to.
        for (size_t i = 2000; i < out.size(); ++i)
            energy += out[i] * out[i];
        double const rms = std::sqrt(energy / 2000.0);
        // The square root of 0.5 is the RMS value of the full-scale tone, which makes the ratio
        // the rejection itself.
        EXPECT_LT(db(rms / std::sqrt(0.5)), -c.minimumRejectionDb);
    }
}

TEST(Oversampler, SameFactorKeepsTheMemoriesAnotherFactorClearsThem)
{
    std::vector<double> const first = sine(300, 0.05), second = sine(300, 0.13, 0.8);
    auto prepared = [](int factor) {
        auto os = std::make_unique<Oversampler>(applicationPrototypes());
        os->setOversamplingFactor(factor);
        os->setBlockSize(300);
        return os;
    };

    auto reference = prepared(4);
    runMono(*reference, first, 300);
    // The second signal filtered with the memories the first one left behind. Exact equality with
    // this result later proves that a call kept the memories.
    std::vector<double> const continued = runMono(*reference, second, 300);

    // Setting the current factor again changes nothing, neither does a new block size.
    auto same = prepared(4);
    runMono(*same, first, 300);
    EXPECT_FALSE(same->setOversamplingFactor(4));
    // 512 exceeds the prepared 300 and so replaces the stage buffers, which must not touch the
    // filters' memories. 100 is smaller and leaves the buffers alone.
    same->setBlockSize(512);
    same->setBlockSize(100);
    EXPECT_EQ(runMono(*same, second, 300), continued);

    // Another factor starts from cleared memories: the output equals a fresh oversampler's.
    struct Case
    {
        std::vector<int> factors;
    };
    // The last two cases return to factor 4 by way of another one. The memories have to be cleared
    // even though the factor ends where it began, and even when the detour is factor 1, which runs
    // no filters.
    Case const cases[] = {{{2}}, {{8}}, {{2, 4}}, {{1, 4}}};
    for (Case const& c : cases)
    {
        auto changed = prepared(4);
        runMono(*changed, first, 300);
        for (int f : c.factors)
            EXPECT_TRUE(changed->setOversamplingFactor(f));
        auto fresh = prepared(c.factors.back());
        std::vector<double> const out = runMono(*changed, second, 300);
        EXPECT_EQ(out, runMono(*fresh, second, 300)) << c.factors.back();
        // Guards against an empty proof: if the continued and the fresh run gave the same output,
        // the equality above couldn't tell kept memories from cleared ones.
        if (c.factors.back() == 4)
        {
            EXPECT_NE(out, continued);
        }
    }

    // A memory reset does the same without changing the factor.
    auto reset = prepared(4);
    runMono(*reset, first, 300);
    reset->resetMemory();
    auto fresh = prepared(4);
    EXPECT_EQ(runMono(*reset, second, 300), runMono(*fresh, second, 300));
}

TEST(Oversampler, BlockSizeGrowsTheStageBuffersAndNeverShrinksThem)
{
    Oversampler os(applicationPrototypes());
    os.setBlockSize(64);
    EXPECT_EQ(os.getAllocatedBlockSize(), 64);

    auto checkZeroAndAligned = [&](int blockSize) {
        for (int d = 0; d < 3; ++d)
            for (int ch : {0, 1})
                for (bool processed : {false, true})
                {
                    double const* b = os.getStageBuffer(d, ch, processed);
                    // ASSERT leaves the lambda on a null buffer, before the loop below would read
                    // through it.
                    ASSERT_NE(b, nullptr);
                    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 16, 0u);
                    // Stage d holds blockSize << (d + 1) samples, so for 64 the three stages hold
                    // 128, 256 and 512.
                    for (int i = 0; i < blockSize << (d + 1); ++i)
                        ASSERT_EQ(b[i], 0.0) << d << " " << i;
                }
    };
    checkZeroAndAligned(64);

    std::vector<double> l = sine(64, 0.1), r = sine(64, 0.2);
    CopyProcessor a, b;
    os.processStereo(l.data(), r.data(), l.data(), r.data(), 64, a, b);
    double* const before = os.getStageBuffer(2, 1, true);
    // Shows that processing has left data in the buffer. Without that, neither the check that
    // shrinking keeps the contents nor the one that growing zeroes them would mean anything.
    EXPECT_NE(before[10], 0.0);

    os.setBlockSize(32); // shrinking keeps the buffers as they are
    EXPECT_EQ(os.getAllocatedBlockSize(), 64);
    EXPECT_EQ(os.getStageBuffer(2, 1, true), before);
    EXPECT_NE(before[10], 0.0);

    os.setBlockSize(65); // growing replaces every buffer by a zeroed one
    EXPECT_EQ(os.getAllocatedBlockSize(), 65);
    // The old pointer is compared but no longer read, because growing has replaced the buffer it
    // pointed to.
    EXPECT_NE(os.getStageBuffer(2, 1, true), before);
    checkZeroAndAligned(65);

    os.setBlockSize(0); // ignored
    os.setBlockSize(-5);
    EXPECT_EQ(os.getAllocatedBlockSize(), 65);
}

TEST(Oversampler, LongerBlocksThanPreparedRunInPieces)
{
    std::vector<double> const x = sine(1000, 0.031);
    for (int factor : {2, 8})
    {
        SCOPED_TRACE(factor);
        Oversampler small(applicationPrototypes()), reference(applicationPrototypes());
        for (Oversampler* os : {&small, &reference})
            os->setOversamplingFactor(factor);
        small.setBlockSize(16);
        reference.setBlockSize(1000);

        CopyProcessor inner;
        std::vector<double> const pieces = runMono(small, x, 250, inner);
        // Each block of 250 is split to fit the 16 samples prepared: 15 pieces of 16 and one of
        // 10. The inner processing must therefore not see more than 16 times the factor at once.
        EXPECT_EQ(inner.longestBlock, 16 * factor);
        // Block boundaries do not change the result.
        EXPECT_EQ(pieces, runMono(reference, x, 7));
    }
}

// Above factor 1 the stages need their buffers. Until setBlockSize provides them, the output is
// filled with zeros and the inner processing isn't called, whereas factor 1 works without any, as
// FactorOnePassesTheBlockStraightThrough shows.
TEST(Oversampler, WithoutBuffersOversampledOutputIsSilence)
{
    Oversampler os(applicationPrototypes());
    os.setOversamplingFactor(4);
    std::vector<double> x = sine(50, 0.2), r = sine(50, 0.3);
    CopyProcessor a, b;
    os.processMono(x.data(), x.data(), 50, a);
    os.processStereo(x.data(), r.data(), x.data(), r.data(), 50, a, b);
    EXPECT_EQ(a.calls + b.calls, 0);
    EXPECT_EQ(x, std::vector<double>(50, 0.0));
    EXPECT_EQ(r, std::vector<double>(50, 0.0));
}

TEST(Oversampler, EmptyBlockDoesNothing)
{
    Oversampler os(applicationPrototypes());
    os.setBlockSize(8);
    double x = 1.0;
    CopyProcessor a, b;
    // With length 0 nothing may be written, so one double can stand in for all the channel
    // pointers and must keep its value.
    os.processMono(&x, &x, 0, a);
    os.processStereo(&x, &x, &x, &x, 0, a, b);
    EXPECT_EQ(a.calls + b.calls, 0);
    EXPECT_EQ(x, 1.0);
}

TEST(Oversampler, StereoChannelsKeepSeparateMemories)
{
    // Each stereo channel equals the same channel run alone through the mono path.
    std::vector<double> const left = sine(777, 0.021), right = sine(777, 0.34, 0.3);
    for (int factor : {2, 4, 8})
    {
        SCOPED_TRACE(factor);
        Oversampler stereo(applicationPrototypes()), monoL(applicationPrototypes()), monoR(applicationPrototypes());
        for (Oversampler* os : {&stereo, &monoL, &monoR})
        {
            os->setOversamplingFactor(factor);
            os->setBlockSize(111);
        }
        std::vector<double> l = left, r = right;
        CopyProcessor innerL, innerR;
        CaptureProcessor seenL, seenR;
        // 777 is 7 · 111, so the blocks cover the signals exactly and match those of the mono
        // runs.
        for (int i = 0; i < 777; i += 111)
            stereo.processStereo(l.data() + i, r.data() + i, l.data() + i, r.data() + i, 111, seenL, seenR);
        EXPECT_EQ(l, runMono(monoL, left, 111));
        EXPECT_EQ(r, runMono(monoR, right, 111));
        EXPECT_EQ(seenL.seen.size(), size_t(777 * factor));
        EXPECT_EQ(seenR.seen.size(), size_t(777 * factor));
        // The two inner processors must have seen different signals, which rules out one channel
        // being sent to both.
        EXPECT_NE(seenL.seen, seenR.seen);
    }
}

TEST(Oversampler, PreparedProcessingDoesNotAllocate)
{
    Oversampler os(applicationPrototypes());
    os.setBlockSize(128);
    std::vector<double> l = sine(512, 0.01), r = sine(512, 0.2);
    CopyProcessor a, b;

    // The scope opens once the oversampler, its buffers and the signals exist, so that it covers
    // just the calls made while running.
    TestAllocations::Scope scope;
    // The first 8 is the current factor and changes nothing; the other four are real changes, each
    // of which clears the filter memories.
    for (int factor : {8, 4, 2, 1, 4})
    {
        os.setOversamplingFactor(factor);
        os.processMono(l.data(), l.data(), 128, a);
        os.processStereo(l.data(), r.data(), l.data(), r.data(), 128, a, b);
        os.processStereo(l.data(), r.data(), l.data(), r.data(), 512, a, b); // in pieces
        // 64 is below the 128 already allocated, so this call must return without touching the
        // buffers.
        os.setBlockSize(64);
        os.resetMemory();
    }
    EXPECT_EQ(scope.allocations(), 0);
}
