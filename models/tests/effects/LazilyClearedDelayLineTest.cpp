// A line that forgets its ring on reset reads exactly as a line whose ring was zeroed: both run
// side by side over non-finite content, a reset, then input with every kind of read, delay changes
// and memory copies, and must agree bit for bit.

#include "models/effects/LazilyClearedDelayLine.h"
#include "models/effects/DualDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{

using Tavrel::DelayLine;
using Tavrel::LazilyClearedDelayLine;

// Compares the bytes of the two doubles and not their values: a NaN matches a NaN of the same
// bits, where == would say no, and 0.0 differs from -0.0, where == would say yes.
bool same(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

/** Fills a line with NaNs and infinities by writing them through it. */
template <typename Line>
void poison(Line& line)
{
    // Three samples more than the size, so the writing goes past one full round and leaves off at
    // another place than it began.
    for (int i = 0; i < line.getSize() + 3; ++i)
        line.process(i % 2 == 0 ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity());
}

} // namespace

TEST(LazilyClearedDelayLine, ReadsAsAZeroedRingAfterAResetBitForBit)
{
    struct Case
    {
        int ring;
        int delay;
    };
    // 97 is not a power of two, unlike the other sizes.
    for (Case const c : {Case{64, 10}, Case{64, 0}, Case{64, 63}, Case{97, 40}})
    {
        DelayLine<double> plain(48000.0f, c.ring, c.delay);
        LazilyClearedDelayLine<double> lazy(48000.0f, c.ring, c.delay);
        poison(plain);
        poison(lazy);
        plain.resetMemory();
        lazy.resetMemory();
        // Proves the test's premise: right after the reset the ring still has unwritten places, so
        // the reads below go over forgotten content.
        EXPECT_FALSE(lazy.isWhollyWritten());

        // A fixed seed for each case, such as 7 + 64 + 10 = 81, makes a failure repeat with the
        // same samples, positions and delays.
        std::mt19937 random(7u + static_cast<unsigned>(c.ring + c.delay));
        std::uniform_real_distribution<double> signal(-1.0, 1.0);
        // For a ring of 64 positions stay below 62.999, so the whole ages on both sides of one are
        // at most 62 and 63, inside the ring.
        std::uniform_real_distribution<double> position(0.0, c.ring - 1.001);
        for (int i = 0; i < 3 * c.ring; ++i)
        {
            // Drawn once and handed to both lines; a draw inside each call would feed them
            // different samples.
            double const x = signal(random);
            ASSERT_TRUE(same(plain.process(x), lazy.process(x))) << c.ring << " " << i;
            ASSERT_TRUE(same(plain.get(), lazy.get())) << i;
            // Steps of 7 end at age 63 for a ring of 64 and at 91 for one of 97. Early in the run
            // most of these ages lie before the reset and must read as zero.
            for (int d = 0; d <= c.ring; d += 7)
                ASSERT_TRUE(same(plain.get(d), lazy.get(d))) << i << " d " << d;
            double const p = position(random);
            ASSERT_TRUE(same(plain.getFractional(p), lazy.getFractional(p))) << i << " p " << p;
            if (i % 29 == 0)
            {
                // The remainder keeps the new delay between 0 and ring - 2, so 0 to 62 for a ring
                // of 64.
                int const delay = static_cast<int>(random() % static_cast<unsigned>(c.ring - 1));
                plain.setDelayInSamples(delay);
                lazy.setDelayInSamples(delay);
            }
            // With a ring of 64 this is i = 69: 70 samples have followed the first reset, so the
            // ring had filled up again. The loop's remaining 122 samples fill it once more, which
            // the check after the loop needs; a later reset or a shorter loop could break it.
            if (i == c.ring + 5)
            {
                // A second reset half way through the ring's next round.
                poison(plain);
                poison(lazy);
                plain.resetMemory();
                lazy.resetMemory();
            }
        }
        EXPECT_TRUE(lazy.isWhollyWritten());
    }
}

TEST(LazilyClearedDelayLine, CopiesKeepWhatTheSourceForgot)
{
    // The source has taken 65 samples by the time of the copy and the target 53, so both settings
    // of the flag are tried with lines that stand at different points.
    for (bool copyIndices : {true, false})
    {
        DelayLine<double> plainSource(48000.0f, 50, 20), plainTarget(48000.0f, 50, 30);
        LazilyClearedDelayLine<double> lazySource(48000.0f, 50, 20), lazyTarget(48000.0f, 50, 30);
        poison(plainSource);
        poison(lazySource);
        poison(plainTarget);
        poison(lazyTarget);
        plainSource.resetMemory();
        lazySource.resetMemory();
        // Only 12 of the 50 places are written after the reset. The other 38 still hold NaNs and
        // infinities in the lazy source, so a copy must also carry over which places are
        // forgotten, or the poison shows up in the target.
        for (int i = 0; i < 12; ++i)
        {
            plainSource.process(0.1 * i);
            lazySource.process(0.1 * i);
        }
        plainTarget.copyMemory(plainSource, copyIndices);
        lazyTarget.copyMemory(lazySource, copyIndices);
        // 120 samples go round the ring of 50 more than twice, which checks the copied content as
        // it ages and then its replacement by new input.
        for (int i = 0; i < 120; ++i)
        {
            double const x = std::sin(0.3 * i);
            ASSERT_TRUE(same(plainTarget.process(x), lazyTarget.process(x))) << copyIndices << " " << i;
            for (int d = 0; d <= 50; d += 3)
                ASSERT_TRUE(same(plainTarget.get(d), lazyTarget.get(d))) << copyIndices << " " << i << " " << d;
        }
    }
}

TEST(LazilyClearedDelayLine, DualDelayAfterNonFiniteInputAndAResetSoundsAsOneResetAfterFiniteInput)
{
    constexpr int n = 128;
    // One builder for both effects, so that they differ only in the input they get before the
    // reset.
    auto build = [] {
        auto d = std::make_unique<Tavrel::DualDelay>("Dual Delay", 48000.0f);
        d->setBlockSize(n);
        d->setRoutingMode(Tavrel::AudioProcessor::RoutingMode::Stereo);
        d->setParameterValue(Tavrel::DualDelay::Parameters::DelayTimeA, 0.01f);
        d->setParameterValue(Tavrel::DualDelay::Parameters::DelayTimeB, 0.02f);
        d->setParameterValue(Tavrel::DualDelay::Parameters::PitchModDepth, 0.5f);
        return d;
    };
    auto broken = build();
    auto fresh = build();
    std::vector<double> l(n), r(n), l2(n), r2(n);
    for (int b = 0; b < 20; ++b)
    {
        for (int i = 0; i < n; ++i)
            l[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)] =
                i % 3 == 0 ? std::numeric_limits<double>::quiet_NaN() : 1e300;
        // Input and output are the same buffers, so each block overwrites its input and the loops
        // refill the buffers before every call.
        broken->processStereo(l.data(), r.data(), l.data(), r.data(), n);
        // The other one as long, on a finite signal.
        for (int i = 0; i < n; ++i)
            l2[static_cast<std::size_t>(i)] = r2[static_cast<std::size_t>(i)] = 0.5;
        // Both effects take 20 * 128 = 2560 samples before the reset, so anything that counts
        // samples and outlasts a reset has moved on equally in both.
        fresh->processStereo(l2.data(), r2.data(), l2.data(), r2.data(), n);
    }
    broken->resetMemory();
    fresh->resetMemory();
    for (int b = 0; b < 200; ++b)
    {
        for (int i = 0; i < n; ++i)
        {
            // The argument b * n + i runs on across blocks: block 1 starts at 128, right after the
            // 127 that ended block 0, so the signal has no jump at block borders.
            l[static_cast<std::size_t>(i)] = l2[static_cast<std::size_t>(i)] = std::sin(0.01 * (b * n + i));
            r[static_cast<std::size_t>(i)] = r2[static_cast<std::size_t>(i)] = std::cos(0.013 * (b * n + i));
        }
        broken->processStereo(l.data(), r.data(), l.data(), r.data(), n);
        fresh->processStereo(l2.data(), r2.data(), l2.data(), r2.data(), n);
        for (int i = 0; i < n; ++i)
        {
            // Needed beside the comparison, since two equal NaNs would pass the bitwise check.
            ASSERT_TRUE(std::isfinite(l[static_cast<std::size_t>(i)])) << b << " " << i;
            ASSERT_TRUE(same(l[static_cast<std::size_t>(i)], l2[static_cast<std::size_t>(i)])) << b << " " << i;
            ASSERT_TRUE(same(r[static_cast<std::size_t>(i)], r2[static_cast<std::size_t>(i)])) << b << " " << i;
        }
    }
}

TEST(LazilyClearedDelayLine, TwoLinesTakingTurnsOnOneRingSoundAsTwoLinesOfTheirOwn)
{
    // Two plain lines and two lines on one ring take turns; the one that stops is reset.
    DelayLine<double> plainA(48000.0f, 80, 17), plainB(48000.0f, 80, 33);
    LazilyClearedDelayLine<double> ownerA(48000.0f, 80, 17), sharerB(48000.0f, 80, 33);
    sharerB.shareRingWith(ownerA);
    ASSERT_TRUE(sharerB.sharesRing());
    // Both B lines are reset before the first turn, so that they start from the same silence.
    sharerB.resetMemory();
    plainB.resetMemory();
    bool aRuns = true;
    for (int i = 0; i < 2000; ++i)
    {
        // The first turn lasts 149 samples and later ones 150, both longer than the ring of 80.
        // Each turn therefore overwrites the whole shared ring, and the line that takes over finds
        // nothing but the other one's samples there.
        if (i % 150 == 149)
        {
            // The running one stops and forgets; the other one starts from silence.
            (aRuns ? plainA : plainB).resetMemory();
            if (aRuns)
                ownerA.resetMemory();
            else
                sharerB.resetMemory();
            // Flipped only after the resets, which must hit the line that was running; flipped
            // earlier, they would clear the idle one and leave the old samples readable.
            aRuns = !aRuns;
        }
        double const x = std::sin(0.07 * i) + (i % 41 == 0 ? 1.0 : 0.0);
        double const expected = (aRuns ? plainA : plainB).process(x);
        double const got = aRuns ? ownerA.process(x) : sharerB.process(x);
        ASSERT_TRUE(same(expected, got)) << i;
        // The idle line is read too. It must give the silence of its zeroed plain twin although
        // the ring under it is filling with the other line's samples.
        for (int d = 0; d <= 80; d += 9)
        {
            ASSERT_TRUE(same(plainA.get(d), ownerA.get(d))) << i << " " << d;
            ASSERT_TRUE(same(plainB.get(d), sharerB.get(d))) << i << " " << d;
        }
        ASSERT_TRUE(same(plainA.getFractional(12.25), ownerA.getFractional(12.25))) << i;
        ASSERT_TRUE(same(plainB.getFractional(40.5), sharerB.getFractional(40.5))) << i;
    }
}

TEST(LazilyClearedDelayLine, ASharedRingFollowsItsOwnersSizeAndOutlivesEitherLine)
{
    {
        LazilyClearedDelayLine<double> owner(48000.0f, 100, 10);
        auto sharer = std::make_unique<LazilyClearedDelayLine<double>>(48000.0f, 100, 20);
        sharer->shareRingWith(owner);
        owner.setRingSize(500);
        // Resizing through the owner shows in the sharer at once, without a call on the sharer.
        EXPECT_EQ(sharer->getSize(), 500);
        sharer->setRingSize(500); // the owner's size: kept, nothing allocated
        EXPECT_TRUE(sharer->sharesRing());
        // 600 samples fill the ring of 500 completely, so the read at age 20 falls on written
        // content.
        for (int i = 0; i < 600; ++i)
            sharer->process(1.0);
        EXPECT_EQ(sharer->get(20), 1.0);
        sharer->setRingSize(300); // another size: a ring of its own
        EXPECT_FALSE(sharer->sharesRing());
        EXPECT_EQ(sharer->getSize(), 300);
        EXPECT_EQ(owner.getSize(), 500);
        // This is the smart pointer's reset: it destroys the line, it does not clear its memory.
        sharer.reset();
        owner.process(0.5);
        // Age 1 is the sample processed last.
        EXPECT_EQ(owner.get(1), 0.5);
    }
    {
        // The owner goes first: the other line keeps running on a ring of its own.
        auto owner = std::make_unique<LazilyClearedDelayLine<double>>(48000.0f, 64, 10);
        LazilyClearedDelayLine<double> sharer(48000.0f, 64, 5);
        sharer.shareRingWith(*owner);
        owner.reset();
        EXPECT_FALSE(sharer.sharesRing());
        for (int i = 0; i < 10; ++i)
            sharer.process(0.25 * i);
        // The ten samples have ages 1 to 10, the newest being 0.25 * 9 = 2.25. Age 11 lies before
        // the first of them and must read as silence, not as something left in memory.
        EXPECT_EQ(sharer.get(1), 0.25 * 9);
        EXPECT_EQ(sharer.get(11), 0.0);
    }
}

// A crossfade's copy spread over steps, the source playing on between them, leaves the target as
// one copy made when the last step returns: every age reads the same, and both play on the same.
TEST(LazilyClearedDelayLine, ASpreadCrossfadeCopyEndsAsOneCopyMadeAtItsLastStep)
{
    enum class During
    {
        nothing,
        sourceReset,
        sourceResized,
    };
    struct Case
    {
        char const* what;
        int step;           // samples a step moves
        int block;          // samples the source writes between two steps
        int forgottenAfter; // the source was reset this many samples before the copy (-1: never)
        During during;      // what happens to the source after the second step
        int steps;          // calls the copy takes, the first included
    };
    constexpr int ring = 1000;
    // Undisturbed copies take the ring divided by the step, rounded up: 1000 / 300 gives 4. With
    // 300 samples since a reset and steps of 128 it is still 8, as for the full ring. With blocks
    // of 600 the source has written 1200 by the third call, more than the ring holds, and that
    // call finishes the copy.
    Case const cases[] = {
        {"ring in ten steps", 100, 32, -1, During::nothing, 10},
        {"steps that do not divide the ring", 300, 7, -1, During::nothing, 4},
        {"one step larger than the ring", 4096, 32, -1, During::nothing, 1},
        {"source partly forgotten", 128, 16, 300, During::nothing, 8},
        {"source wholly forgotten: at once", 100, 32, 0, During::nothing, 1},
        {"source writes a whole ring meanwhile: at once", 100, 600, -1, During::nothing, 3},
        {"source reset meanwhile: at once", 100, 32, -1, During::sourceReset, 3},
        {"source resized meanwhile: at once", 100, 32, -1, During::sourceResized, 3},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::mt19937 random(11u);
        std::uniform_real_distribution<double> signal(-1.0, 1.0);
        LazilyClearedDelayLine<double> source(48000.0f, ring, 120);
        LazilyClearedDelayLine<double> spread(48000.0f, ring, 700), once(48000.0f, ring, 700);
        // 2037 samples fill the ring twice and stop 37 into the next round. The targets get the
        // source's signal with its sign flipped, so an age the copy missed stands out.
        for (int i = 0; i < 2 * ring + 37; ++i)
        {
            double const x = signal(random);
            source.process(x);
            spread.process(-x);
            once.process(-x);
        }
        if (c.forgottenAfter >= 0)
        {
            source.resetMemory();
            for (int i = 0; i < c.forgottenAfter; ++i)
                source.process(signal(random));
        }

        int calls = 1;
        // True marks the call that starts a copy; the calls in the loop pass false to carry it on.
        bool complete = spread.copyMemoryForCrossfadeStep(source, true, c.step);
        // The limit turns a copy that never completes into a failed assertion instead of an
        // endless loop.
        while (!complete && calls < 100)
        {
            for (int i = 0; i < c.block; ++i)
                source.process(signal(random));
            // The count goes up at the end of the round, so 2 means the second step has returned;
            // the disturbance falls before the third, hence the 3 calls expected in those cases.
            if (calls == 2 && c.during == During::sourceReset)
                source.resetMemory();
            if (calls == 2 && c.during == During::sourceResized)
                source.setRingSize(ring / 2);
            complete = spread.copyMemoryForCrossfadeStep(source, false, c.step);
            ++calls;
        }
        ASSERT_TRUE(complete);
        EXPECT_EQ(calls, c.steps);
        // Taken right after the last step with no source sample in between, so both targets
        // describe the same moment of the source.
        once.copyMemory(source, false);

        for (int d = 0; d <= ring; ++d)
            ASSERT_TRUE(same(spread.get(d), once.get(d))) << "age " << d;
        // Two more rounds of the ring: the copied samples play out in the first, and the second
        // shows that both lines also write and wrap alike.
        for (int i = 0; i < 2 * ring; ++i)
        {
            double const x = signal(random);
            ASSERT_TRUE(same(spread.get(), once.get())) << i;
            ASSERT_TRUE(same(spread.getFractional(333.25), once.getFractional(333.25))) << i;
            ASSERT_TRUE(same(spread.process(x), once.process(x))) << i;
        }
    }
}
