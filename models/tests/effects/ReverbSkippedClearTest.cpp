// Under test: BrevantiReverb, PlateReverb and FDNRoomReverbV1 (a clear skips a memory that nothing
// wrote since the last one).

#include "models/effects/BrevantiReverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using Reverb = Tavrel::BrevantiReverb;
using P = Reverb::Parameters;
using Tavrel::String;
using Tavrel::Variant;

// Checks that clearing a reverb leaves it sounding exactly like one that was cleared in full,
// whatever happened before. A history is a list of Step values made by the small builder functions
// below; play() replays it on a reverb from makeReverb(), the test clears, and render() feeds a
// fixed signal whose output is compared sample by sample. The parameterised tests run over the
// table from histories(), while the plain ones look at the clean flag of the three models one by
// one. Reverbs are built anew for each case, so no state passes between tests.
constexpr int block = 256;

/** One step of a reverb's history. */
struct Step
{
    enum Kind
    {
        ProcessStereo, ///< `count` blocks of a stereo signal
        ProcessMono,   ///< `count` blocks of a mono signal
        Reset,         ///< resetMemory(): asked for, done by the next block
        IdleClear,     ///< resetMemoryWhileIdle()
        Parameter,     ///< parameter `index` to `value`
        Rate,          ///< sample rate `value`
        BlockSize,     ///< block size `index`
        Model          ///< "Model" metadata: 0 Digital, 1 Studio, 2 Chamber
    };

    Kind kind;
    int index = 0;
    float value = 0.0f;
    // Read by play() for the two processing kinds alone; the other builders leave it at 1.
    int count = 1;
};

Step processStereo(int blocks)
{
    return {Step::ProcessStereo, 0, 0.0f, blocks};
}
Step processMono(int blocks)
{
    return {Step::ProcessMono, 0, 0.0f, blocks};
}
Step reset()
{
    return {Step::Reset};
}
Step idleClear()
{
    return {Step::IdleClear};
}
Step parameter(int index, float value)
{
    return {Step::Parameter, index, value};
}
Step rate(float r)
{
    return {Step::Rate, 0, r};
}
Step blockSize(int n)
{
    return {Step::BlockSize, n};
}
Step model(int number)
{
    return {Step::Model, number};
}

// Numbers other than 0 and 1 give "Chamber". The plate is the model that "Digital" selects, as the
// PlateBlocks case below expects.
char const* modelName(int number)
{
    return number == 0 ? "Digital" : number == 1 ? "Studio" : "Chamber";
}

// A sine whose envelope falls from 1 to about 0.2 over 4000 samples and then starts again, so long
// histories keep feeding energy into the memories. The channel number shifts the phase by one
// radian, which makes left and right differ.
double signal(long k, int channel)
{
    return 0.5 * std::sin(0.031 * static_cast<double>(k) + channel) * std::exp(-0.0004 * static_cast<double>(k % 4000));
}

// Reverbs that are compared both start here, with the same rate, block size and routing, so a
// difference can come only from the steps played on them.
std::unique_ptr<Reverb> makeReverb()
{
    std::unique_ptr<Reverb> reverb(new Reverb("Reverb", 44100.0f));
    reverb->setSampleRate(44100.0f);
    reverb->setBlockSize(block);
    reverb->setRoutingMode(Tavrel::AudioProcessor::RoutingMode::Stereo);
    return reverb;
}

// The output is dropped: what counts is what the blocks leave in the reverb's memory. The signal
// starts again at sample 0 on each call, so two processing steps in a row feed the same beginning
// twice.
void processBlocks(Reverb& reverb, int blocks, bool mono)
{
    std::vector<double> l(block), r(block), ol(block), orr(block);
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < block; ++i)
        {
            // Position in the whole run, so the signal continues across block edges: b = 2, i = 5
            // gives 517.
            long const k = static_cast<long>(b) * block + i;
            l[static_cast<std::size_t>(i)] = signal(k, 0);
            r[static_cast<std::size_t>(i)] = signal(k, 1);
        }
        if (mono)
            reverb.processMonoToStereo(l.data(), ol.data(), orr.data(), block);
        else
            reverb.processStereo(l.data(), r.data(), ol.data(), orr.data(), block);
    }
}

/** Plays the history; without `withBlocks` its processing steps are left out. */
void play(Reverb& reverb, std::vector<Step> const& steps, bool withBlocks)
{
    for (Step const& s : steps)
    {
        switch (s.kind)
        {
            case Step::ProcessStereo:
            case Step::ProcessMono:
                if (withBlocks)
                    processBlocks(reverb, s.count, s.kind == Step::ProcessMono);
                break;
            case Step::Reset:
                reverb.resetMemory();
                break;
            case Step::IdleClear:
                reverb.resetMemoryWhileIdle();
                break;
            case Step::Parameter:
                reverb.setParameterValue(s.index, s.value);
                break;
            case Step::Rate:
                reverb.setSampleRate(s.value);
                break;
            case Step::BlockSize:
                reverb.setBlockSize(s.index);
                break;
            case Step::Model:
                reverb.setMetadataValue(String("Model"), Variant(String(modelName(s.index))));
                break;
        }
    }
}

/** What the reverb plays from now on: an impulse and a tone, both outputs, over `blocks` blocks. */
std::vector<double> render(Reverb& reverb, int blocks)
{
    std::vector<double> out;
    std::vector<double> l(block), r(block), ol(block), orr(block);
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < block; ++i)
        {
            long const k = static_cast<long>(b) * block + i;
            // The left channel gets the impulse at sample 0 and the tone after it; the right gets
            // one negative impulse at sample 3, so swapped or merged channels would show in the
            // output.
            l[static_cast<std::size_t>(i)] = k == 0 ? 1.0 : 0.1 * std::sin(0.05 * static_cast<double>(k));
            r[static_cast<std::size_t>(i)] = k == 3 ? -1.0 : 0.0;
        }
        reverb.processStereo(l.data(), r.data(), ol.data(), orr.data(), block);
        // Samples are stored block by block, 256 left and then 256 right: 40 blocks give 20480
        // values, and index 300 is right sample 44 of the first block.
        out.insert(out.end(), ol.begin(), ol.end());
        out.insert(out.end(), orr.begin(), orr.end());
    }
    return out;
}

struct History
{
    // Becomes part of the GoogleTest test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    char const* name;
    std::vector<Step> steps;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// History; without it a failure would print the raw bytes of the object.
void PrintTo(History const& h, std::ostream* os)
{
    *os << h.name;
}

// The order inside each list matters, because it decides what has been written since the last
// clear when the test adds its own. BlockSizeChanges returns to `block` at the end, the size
// render() feeds.
std::vector<History> histories()
{
    return {
        {"ClearedTwice", {processStereo(8), idleClear()}},
        {"PlayedAfterAClear", {processStereo(4), idleClear(), processStereo(3)}},
        {"MonoBlocks", {idleClear(), processMono(5)}},
        {"ResetAskedForThenPlayed", {processStereo(4), reset(), processStereo(2)}},
        {"ResetAskedForOnly", {processStereo(4), reset()}},
        {"ParametersAfterAClear",
         {processStereo(4), idleClear(), parameter(P::Time, 0.9f), parameter(P::PreDelay, 0.8f),
          parameter(P::Spread, 0.1f), parameter(P::PreModulationDepth, 0.7f), parameter(P::PreModulationRate, 0.4f)}},
        {"ParametersBeforeBlocks", {idleClear(), parameter(P::PreDelay, 1.0f), processStereo(3)}},
        {"RateChangeAfterAClear", {processStereo(4), idleClear(), rate(96000.0f)}},
        {"RateChangeThenBlocks", {idleClear(), rate(192000.0f), processStereo(6)}},
        {"BlockSizeChanges", {processStereo(2), idleClear(), blockSize(64), blockSize(block)}},
        {"EveryModelPlayed",
         {model(0), processStereo(4), model(2), processStereo(4), model(1), processStereo(4), idleClear(), model(0)}},
        {"PlateHeardAfterAClear", {model(0), idleClear(), processStereo(5), parameter(P::PreDelay, 0.6f)}},
        {"ChamberSelectedWhileClean", {idleClear(), model(2)}},
        {"SwitchedOffAndOn",
         {processStereo(3), parameter(P::Status, 0.0f), processStereo(2), parameter(P::Status, 1.0f),
          processStereo(1)}},
        {"TailSpilloverRinging",
         {parameter(P::TailSpillover, 1.0f), processStereo(3), parameter(P::Status, 0.0f), processStereo(3)}},
    };
}

class ReverbSkippedClear : public ::testing::TestWithParam<History>
{};

// The clean flag must be set straight after the idle clear, even for a history that ends with a
// reset still waiting for a block, as ResetAskedForOnly does.
TEST_P(ReverbSkippedClear, AnIdleClearAfterAnyHistorySoundsAsAFullClear)
{
    std::vector<Step> const& steps = GetParam().steps;
    std::unique_ptr<Reverb> played = makeReverb();
    play(*played, steps, true);
    played->resetMemoryWhileIdle();
    EXPECT_TRUE(played->isMemoryClean());

    // The same history without its blocks, on a reverb whose first clear is a full one.
    std::unique_ptr<Reverb> fresh = makeReverb();
    // Parameter, rate, block size and model steps still run here, so both reverbs get the same
    // settings and differ only in the audio they have processed.
    play(*fresh, steps, false);
    fresh->resetMemoryWhileIdle();

    std::vector<double> const heard = render(*played, 40);
    std::vector<double> const expected = render(*fresh, 40);
    // Stops the test on a mismatch, since the loop indexes both vectors by the size of one.
    ASSERT_EQ(heard.size(), expected.size());
    double peak = 0.0;
    int differing = 0;
    for (std::size_t i = 0; i < heard.size(); ++i)
    {
        peak = std::max(peak, std::fabs(expected[i]));
        // Written as a negated equality so that a NaN on either side counts as a difference.
        // Counting gives one failure at the end instead of one for each sample.
        if (!(heard[i] == expected[i]))
            ++differing;
    }
    // Two silent renders would match as well, so the comparison means something only if the
    // expected output is loud enough.
    EXPECT_GT(peak, 0.01); // the rendered tail is heard
    EXPECT_EQ(differing, 0);
}

TEST_P(ReverbSkippedClear, AnIdleClearRepeatedSoundsTheSame)
{
    // The first clear after the history, then one that finds nothing to clear.
    std::vector<Step> const& steps = GetParam().steps;
    std::unique_ptr<Reverb> once = makeReverb();
    play(*once, steps, true);
    once->resetMemoryWhileIdle();
    std::unique_ptr<Reverb> twice = makeReverb();
    play(*twice, steps, true);
    twice->resetMemoryWhileIdle();
    twice->resetMemoryWhileIdle();
    // Vector equality is exact, with no tolerance: a second clear may not change even the last bit
    // of a sample.
    EXPECT_EQ(render(*once, 20), render(*twice, 20));
}

INSTANTIATE_TEST_SUITE_P(Histories, ReverbSkippedClear, ::testing::ValuesIn(histories()),
                         [](::testing::TestParamInfo<History> const& p) { return std::string(p.param.name); });

/** Which models a history leaves written (plate, studio, chamber). */
struct Written
{
    char const* name;
    std::vector<Step> steps;
    bool plate;
    bool studio;
    bool chamber;
};

TEST(ReverbSkippedClear, OnlyWhatAModelMayHaveWrittenMarksIt)
{
    // The flags are what the steps alone must mark. Blocks mark just the model that plays them,
    // which is the studio when no model step comes first; a rate change marks all three, a block
    // size change spares the plate, and levels, filters and a reset request mark none.
    std::vector<Written> const cases = {
        {"Cleared", {}, false, false, false},
        {"StudioBlocks", {processStereo(1)}, false, true, false},
        {"PlateBlocks", {model(0), processStereo(1)}, true, false, false},
        {"ChamberMonoBlocks", {model(2), processMono(1)}, false, false, true},
        {"LevelsAndFilters",
         {parameter(P::DryLevel, 0.3f), parameter(P::WetLevel, 0.9f), parameter(P::HpfFrequency, 0.5f),
          parameter(P::LpfFrequency, 0.2f)},
         false,
         false,
         false},
        {"RateChange", {rate(48000.0f)}, true, true, true},
        {"BlockSizeChange", {blockSize(1024)}, false, true, true},
        {"ResetAskedFor", {reset()}, false, false, false},
    };
    for (Written const& c : cases)
    {
        // One test runs all the cases, so this adds the case name to its failure messages.
        SCOPED_TRACE(c.name);
        std::unique_ptr<Reverb> reverb = makeReverb();
        // A new reverb counts as written, so it is cleared first; otherwise marks left from
        // construction would hide what the steps do.
        reverb->resetMemoryWhileIdle();
        ASSERT_TRUE(reverb->isMemoryClean());
        play(*reverb, c.steps, true);
        EXPECT_EQ(!reverb->getPlate().isMemoryClean(), c.plate);
        EXPECT_EQ(!reverb->getStudio().isMemoryClean(), c.studio);
        EXPECT_EQ(!reverb->getChamber().isMemoryClean(), c.chamber);
        reverb->resetMemoryWhileIdle();
        EXPECT_TRUE(reverb->isMemoryClean());
    }
}

TEST(ReverbSkippedClear, ANewReverbCountsAsWritten)
{
    std::unique_ptr<Reverb> reverb = makeReverb();
    // Holds as soon as the plate or the chamber is marked as written; the studio is not looked at.
    EXPECT_FALSE(reverb->getPlate().isMemoryClean() && reverb->getChamber().isMemoryClean());
    reverb->resetMemoryWhileIdle();
    EXPECT_TRUE(reverb->isMemoryClean());
}

} // namespace
