// Under test: BrevantiReverb.

#include "models/effects/BrevantiReverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

using Reverb = Tavrel::BrevantiReverb;
using P = Reverb::Parameters;
using Room = Tavrel::FDNRoomReverbV1;
using RP = Room::Parameters;
using Mode = Tavrel::AudioProcessor::ProcessingMode;
using Tavrel::String;
using Tavrel::Variant;

// At 48000 Hz a block lasts exactly 10 ms, so the five second tail tested below is a whole number
// of blocks, 500.
constexpr int block = 480;

// The reverb is built at 44100 and only then moved to the requested rate, so a test that asks for
// 48000 also goes through a rate change. The block size must match what run hands over, which is
// always one full block.
std::unique_ptr<Reverb> makeReverb(float rate = 44100.0f)
{
    std::unique_ptr<Reverb> reverb(new Reverb("Reverb", 44100.0f));
    reverb->setSampleRate(rate);
    reverb->setBlockSize(block);
    reverb->setRoutingMode(Tavrel::AudioProcessor::RoutingMode::Stereo);
    return reverb;
}

// Reads the eight delay lines in index order, so a comparison with an expected list also checks
// which line has which length.
std::vector<int> lineLengths(Room& room)
{
    std::vector<int> v;
    for (int j = 0; j < 8; ++j)
        v.push_back(room.getNetwork().getLine(j).getDelayInSamples());
    return v;
}

std::vector<int> allPassLengths(Room& room)
{
    std::vector<int> v;
    for (int j = 0; j < 8; ++j)
        v.push_back(room.getNetwork().getAllPass(j).getLength());
    return v;
}

/** One block through the effect; returns the peak of both outputs. */
double run(Reverb& reverb, double level)
{
    // Sine on the left and cosine on the right keep the two channels different. With level 0 both
    // inputs are exactly zero, so a peak above 0 can only come from what the models still hold in
    // memory.
    std::vector<double> l(block), r(block), ol(block), orr(block);
    for (int i = 0; i < block; ++i)
    {
        l[static_cast<std::size_t>(i)] = level * std::sin(0.07 * i);
        r[static_cast<std::size_t>(i)] = level * std::cos(0.05 * i);
    }
    // Model switches and parameter changes are picked up by processing, which is why the tests run
    // a block between making a change and looking at a room.
    reverb.processStereo(l.data(), r.data(), ol.data(), orr.data(), block);
    double peak = 0.0;
    for (int i = 0; i < block; ++i)
        peak = std::max(
            peak, std::max(std::fabs(ol[static_cast<std::size_t>(i)]), std::fabs(orr[static_cast<std::size_t>(i)])));
    return peak;
}

/** Drives a room directly with noise so that its memory is not empty. */
void fill(Room& room)
{
    // Works in place and goes straight to the room, past the reverb, so it can load a room that is
    // not selected. Ten blocks are 4800 samples, about three times the longest chamber line of
    // 1607.
    for (int k = 0; k < 10; ++k)
    {
        std::vector<double> l(block, 0.3), r(block, -0.2);
        room.processStereo(l.data(), r.data(), l.data(), r.data(), block);
    }
}

/** Peak of a room's wet output over a block of silence (its dry level set to 0 first). */
double ringing(Room& room)
{
    // Probing is not free of side effects: it moves the room one block further along its tail. A
    // room whose memory was cleared returns exactly 0.
    std::vector<double> l(block, 0.0), r(block, 0.0);
    room.processStereo(l.data(), r.data(), l.data(), r.data(), block);
    double peak = 0.0;
    for (int i = 0; i < block; ++i)
        peak = std::max(peak,
                        std::max(std::fabs(l[static_cast<std::size_t>(i)]), std::fabs(r[static_cast<std::size_t>(i)])));
    return peak;
}

} // namespace

TEST(ThreeModelReverb, StartsWithTheStudioRoomAndBothRoomsHaveTheirLengths)
{
    auto reverb = makeReverb();
    EXPECT_TRUE(reverb->getMetadataValue(Reverb::Metadata::Model).stringValue().equals("Studio"));
    EXPECT_EQ(reverb->getActiveModel(), &reverb->getStudio());
    // The rate equals the one the reverb was built at, so the lengths can be compared exactly.
    // Each list holds eight different primes in rising order. Lengths without a common factor keep
    // the echoes of the lines from falling together at short intervals.
    EXPECT_EQ(lineLengths(reverb->getStudio()), (std::vector<int>{887, 907, 911, 919, 929, 937, 941, 947}));
    EXPECT_EQ(allPassLengths(reverb->getStudio()), (std::vector<int>{863, 877, 881, 883, 887, 907, 911, 919}));
    EXPECT_EQ(lineLengths(reverb->getChamber()), (std::vector<int>{1361, 1409, 1439, 1471, 1493, 1543, 1571, 1607}));
    EXPECT_EQ(allPassLengths(reverb->getChamber()), (std::vector<int>{929, 947, 971, 991, 1013, 1031, 1049, 1063}));
    // The rooms' set-up values are their defaults.
    Room& studio = reverb->getStudio();
    // This value is read in the units of the parameter's range, while the two defaults after it
    // are on the stored scale.
    EXPECT_NEAR(studio.getParameterValueInRange(RP::LowBandwidth), 150.0f, 0.01f);
    EXPECT_FLOAT_EQ(studio.getParameterDefaultValue(RP::Density), 0.38f);
    EXPECT_FLOAT_EQ(reverb->getChamber().getParameterDefaultValue(RP::Time), 0.193f);
    // Five seconds of tail at 44100 Hz: 5000 × 44100 / 1000 = 220500 samples.
    EXPECT_EQ(reverb->getTemporaryLength(), static_cast<int>(std::ceil(5000.0f * 44100.0f / 1000.0f)));
}

// Both rooms are given memory, then the selection goes to the chamber, back to the studio and to
// the studio once more. Only a real change of model may clear, and only the room that is entered.
TEST(ThreeModelReverb, SwitchingSynchronisesAndClearsTheNewModelOnly)
{
    auto reverb = makeReverb(48000.0f);
    // With the dry path closed, whatever is heard comes from the active room.
    reverb->setParameterValue(P::DryLevel, 0.0f);
    reverb->setParameterValue(P::WetLevel, 0.8f);
    reverb->setParameterValue(P::PreDelay, 0.02f);
    reverb->setParameterValue(P::Spread, 0.3f);
    reverb->setParameterValue(P::PreModulationDepth, 0.4f);
    // Only the last block's peak is kept. The first blocks may still be silent, because the input
    // has to travel through the delay lines before it is heard.
    double heard = 0.0;
    for (int k = 0; k < 10; ++k)
        heard = run(*reverb, 0.5);
    EXPECT_GT(heard, 0.0);

    Room& chamber = reverb->getChamber();
    Room& studio = reverb->getStudio();
    fill(chamber); // stale state that the switch must clear
    ASSERT_TRUE(reverb->setMetadataValue(Reverb::Metadata::Model, Variant(String("Chamber"))).wasOk());
    // Comparing with exactly 0 is possible because a cleared room fed with zeros has nothing to
    // compute from. This block also carries out the switch that the next checks look at.
    EXPECT_EQ(run(*reverb, 0.0), 0.0) << "the chamber kept memory from before it was selected";
    EXPECT_EQ(reverb->getActiveModel(), &chamber);
    // These five were set while the studio was active, so the chamber can only have them from the
    // synchronisation on its selection.
    EXPECT_FLOAT_EQ(chamber.getParameterValue(RP::DryLevel), 0.0f);
    EXPECT_FLOAT_EQ(chamber.getParameterValue(RP::WetLevel), 0.8f);
    EXPECT_FLOAT_EQ(chamber.getParameterValue(RP::PreDelay), 0.02f);
    EXPECT_FLOAT_EQ(chamber.getParameterValue(RP::Spread), 0.3f);
    EXPECT_FLOAT_EQ(chamber.getParameterValue(RP::PreModulationDepth), 0.4f);
    // Regeneration is not copied but derived from "Time", which this test leaves at its default.
    // By the law in the time test below, the limit of 0.69 is reached from a knob value of about
    // 0.175 upwards.
    EXPECT_NEAR(chamber.getParameterValueInRange(RP::Regeneration), 0.69f, 1e-6f);

    // The studio room, left, keeps its state until it is selected again.
    studio.setParameterValue(RP::DryLevel, 0.0f);
    EXPECT_GT(ringing(studio), 0.0);
    ASSERT_TRUE(reverb->setMetadataValue(Reverb::Metadata::Model, Variant(String("Studio"))).wasOk());
    // The studio was ringing a moment ago, so silence here shows that returning to a room clears
    // it just as the first selection does.
    EXPECT_EQ(run(*reverb, 0.0), 0.0);

    // Selecting the active model again changes nothing: its memory stays.
    for (int k = 0; k < 10; ++k)
        run(*reverb, 0.5);
    // Repeating the current name still counts as success; it must not be treated as a switch.
    ASSERT_TRUE(reverb->setMetadataValue(Reverb::Metadata::Model, Variant(String("Studio"))).wasOk());
    EXPECT_GT(run(*reverb, 0.0), 0.0);
}

// A refused change has to leave both the reported name and the active room as they were. All cases
// share one reverb, so a partial change from one would show up in those after it.
TEST(ThreeModelReverb, UnknownNamesOtherTypesAndOtherKeysAreRefused)
{
    auto reverb = makeReverb();
    struct Case
    {
        char const* key;
        Variant value;
    };
    // The names fail on letter case, a trailing blank or being unknown. The numbers 1 and 2.0
    // match the indices of real models, which shows that a model cannot be chosen by index here.
    // The last two pair a valid name with a key that is not exactly "Model".
    Case const cases[] = {
        {"Model", Variant(String("chamber"))},
        {"Model", Variant(String("STUDIO"))},
        {"Model", Variant(String(""))},
        {"Model", Variant(String("Chamber "))},
        {"Model", Variant(String("Hall"))},
        {"Model", Variant(2.0)},
        {"Model", Variant(1)},
        {"model", Variant(String("Chamber"))},
        {"Mode", Variant(String("Studio"))},
    };
    for (Case const& c : cases)
    {
        Tavrel::Result const result = reverb->setMetadataValue(String(c.key), c.value);
        EXPECT_FALSE(result.wasOk()) << c.key;
        EXPECT_TRUE(result.message.equals("KO")) << c.key;
        EXPECT_EQ(result.code, 0);
        // Runs a block first, so a switch that had been queued in spite of the refusal would have
        // taken effect before the pointer is compared.
        run(*reverb, 0.1);
        EXPECT_EQ(reverb->getActiveModel(), &reverb->getStudio());
        EXPECT_TRUE(reverb->getMetadataValue(Reverb::Metadata::Model).stringValue().equals("Studio"));
    }
    // After all the refusals the same reverb still accepts a valid name.
    Tavrel::Result const ok = reverb->setMetadataValue(Reverb::Metadata::Model, Variant(String("Chamber")));
    EXPECT_TRUE(ok.wasOk());
    EXPECT_TRUE(ok.message.equals("OK"));
    // The index order is digital, studio, chamber. An unknown name gives -1, and the lookup is
    // case-sensitive like the metadata.
    EXPECT_EQ(Reverb::Model::fromName("Digital"), 0);
    EXPECT_EQ(Reverb::Model::fromName("Studio"), 1);
    EXPECT_EQ(Reverb::Model::fromName("Chamber"), 2);
    EXPECT_EQ(Reverb::Model::fromName("digital"), -1);
}

TEST(ThreeModelReverb, TimeDrivesTheRoomRegenerationUpToItsLimit)
{
    struct Case
    {
        float time;
        // At time 0.1 the law gives 0.1 + 0.9 × 0.9 / 1.8 = 0.55. At 0.18 it gives 0.1 + 0.9 ×
        // 1.62 / 2.44 = 0.6975, just past the limit, so 0.69 is expected.
        float regeneration;
    };
    // Physical "Time" is 0.1 + 0.9 × 9x / (8x + 1); the room's range stops it at 0.69.
    for (Case c : {Case{0.0f, 0.1f}, Case{0.05f, 0.1f + 0.9f * 0.45f / 1.4f}, Case{0.1f, 0.55f}, Case{0.18f, 0.69f},
                   Case{0.5f, 0.69f}, Case{1.0f, 0.69f}})
    {
        auto reverb = makeReverb();
        reverb->setParameterValue(P::Time, c.time);
        run(*reverb, 0.1);
        EXPECT_NEAR(reverb->getStudio().getParameterValueInRange(RP::Regeneration), c.regeneration, 1e-5f) << c.time;
        // Reads the matrix the network really uses, so a parameter that changed without the matrix
        // being rebuilt would be caught. With eight lines the entry is the regeneration over √8:
        // 0.55 gives about 0.1945.
        double const feedback = reverb->getStudio().getNetwork().getFeedbackMatrix()(0, 0);
        EXPECT_NEAR(feedback, c.regeneration / std::sqrt(8.0), 1e-6) << c.time;
    }
}

TEST(ThreeModelReverb, ParameterChangesReachTheActiveRoom)
{
    auto reverb = makeReverb();
    reverb->setParameterValue(P::HpfFrequency, 0.5f);
    reverb->setParameterValue(P::LpfFrequency, 0.25f);
    reverb->setParameterValue(P::PreModulationRate, 0.5f);
    run(*reverb, 0.1);
    Room& studio = reverb->getStudio();
    // The filter knobs reach the room unchanged on the 0 to 1 scale. The rate below is followed
    // down to the oscillator, where 0.5 becomes 0.1 + 9.9 × 0.5 = 5.05.
    EXPECT_FLOAT_EQ(studio.getParameterValue(RP::HpfFrequency), 0.5f);
    EXPECT_FLOAT_EQ(studio.getParameterValue(RP::LpfFrequency), 0.25f);
    EXPECT_NEAR(studio.getPreModulator(0).oscillator.frequency, 0.1 + 9.9 * 0.5, 1e-5);
    // The idle room does not follow until it is selected.
    EXPECT_FLOAT_EQ(reverb->getChamber().getParameterValue(RP::HpfFrequency), 0.0f);
}

TEST(ThreeModelReverb, SwitchedOffWithTailSpilloverRingsForFiveSeconds)
{
    auto reverb = makeReverb(48000.0f);
    reverb->setParameterValue(P::TailSpillover, 1.0f);
    for (int k = 0; k < 20; ++k)
        run(*reverb, 0.5);
    reverb->setParameterValue(P::Status, 0.0f);
    // The mode changes with the parameter itself; no block has run since the switch.
    EXPECT_EQ(reverb->getProcessingMode(), Mode::TemporaryTail);

    // Dry 1: the input passes, the tail rings on top of it.
    std::vector<double> zero(block, 0.0), l(block), r(block);
    reverb->processStereo(zero.data(), zero.data(), l.data(), r.data(), block);
    double tail = 0.0;
    for (double v : l)
        tail = std::max(tail, std::fabs(v));
    EXPECT_GT(tail, 1e-4);

    // 5 × 48000 / 480 = 500 blocks. The loop runs k from 1 to 498, which with the block above
    // makes 499, so one block of tail is left and the mode must still be the tail.
    int const blocks = 5 * 48000 / block; // 5 s, one block of which has run
    for (int k = 1; k < blocks - 1; ++k)
        reverb->processStereo(zero.data(), zero.data(), l.data(), r.data(), block);
    EXPECT_EQ(reverb->getProcessingMode(), Mode::TemporaryTail);
    // The first of these two blocks uses up the five seconds. The second allows for the mode
    // changing only when the next block begins.
    reverb->processStereo(zero.data(), zero.data(), l.data(), r.data(), block);
    reverb->processStereo(zero.data(), zero.data(), l.data(), r.data(), block);
    EXPECT_EQ(reverb->getProcessingMode(), Mode::Bypass);
}

/** Switched back on with the dry path closed: the wet output of a block of silence, which is
    0 exactly when the models' memory was cleared. */
double wetAfterSwitchingOn(Reverb& reverb)
{
    // The master mode is lifted first because one caller arrives with the master in bypass. No
    // reset is asked for here, so memory that survived the switch-off stays audible.
    reverb.setMasterProcessingMode(Mode::Normal, true);
    reverb.setParameterValue(P::Status, 1.0f);
    reverb.setParameterValue(P::DryLevel, 0.0f);
    return run(reverb, 0.0);
}

TEST(ThreeModelReverb, TailSpilloverOffDuringTheTailEndsItAndClears)
{
    auto reverb = makeReverb();
    reverb->setParameterValue(P::TailSpillover, 1.0f);
    for (int k = 0; k < 10; ++k)
        run(*reverb, 0.5);
    reverb->setParameterValue(P::Status, 0.0f);
    ASSERT_EQ(reverb->getProcessingMode(), Mode::TemporaryTail);
    // The tail ends with this change and not with the next block: the mode is checked straight
    // away.
    reverb->setParameterValue(P::TailSpillover, 0.0f);
    EXPECT_EQ(reverb->getProcessingMode(), Mode::Bypass);
    EXPECT_EQ(wetAfterSwitchingOn(*reverb), 0.0);

    // Without "Tail Spillover" switching off bypasses and clears at once.
    auto plain = makeReverb();
    for (int k = 0; k < 10; ++k)
        run(*plain, 0.5);
    // "Tail Spillover" was never touched on this one, so the test also relies on it being off by
    // default.
    plain->setParameterValue(P::Status, 0.0f);
    EXPECT_EQ(plain->getProcessingMode(), Mode::Bypass);
    EXPECT_EQ(wetAfterSwitchingOn(*plain), 0.0);

    // The same switch-on without a reset in between does ring: the checks above see the reset.
    auto kept = makeReverb();
    for (int k = 0; k < 10; ++k)
        run(*kept, 0.5);
    EXPECT_GT(wetAfterSwitchingOn(*kept), 0.0);
}

TEST(ThreeModelReverb, MasterBypassClearsAndNeverLeavesATail)
{
    // Covers a master bypass that arrives while the effect is on and one that cuts into a running
    // tail. Spillover is on in both, and must not turn the bypass into a tail.
    for (bool duringTail : {false, true})
    {
        auto reverb = makeReverb();
        reverb->setParameterValue(P::TailSpillover, 1.0f);
        for (int k = 0; k < 10; ++k)
            run(*reverb, 0.5);
        if (duringTail)
        {
            reverb->setParameterValue(P::Status, 0.0f);
            ASSERT_EQ(reverb->getProcessingMode(), Mode::TemporaryTail);
        }
        // The check that follows only rules out the tail mode; the clearing is proved by the
        // silence after switching on again.
        reverb->setMasterProcessingMode(Mode::Bypass, false);
        EXPECT_NE(reverb->getProcessingMode(), Mode::TemporaryTail);
        EXPECT_EQ(wetAfterSwitchingOn(*reverb), 0.0) << (duringTail ? "during a tail" : "while on");
    }
}

TEST(ThreeModelReverb, ProgramLoadEndsWithTheSelectedModelSynchronised)
{
    auto reverb = makeReverb();
    reverb->setParameterValue(P::WetLevel, 0.9f);
    // No block runs between the level change, the model choice and the reload, so the single block
    // below has to settle all three together.
    reverb->setMetadataValue(Reverb::Metadata::Model, Variant(String("Chamber")));
    reverb->reloadProgram();
    run(*reverb, 0.1);
    EXPECT_EQ(reverb->getActiveModel(), &reverb->getChamber());
    EXPECT_FLOAT_EQ(reverb->getChamber().getParameterValue(RP::WetLevel), 0.9f);
}

TEST(ThreeModelReverb, DigitalSelectsThePlateWithItsOwnTranslation)
{
    using PP = Tavrel::PlateReverb::Parameters;
    auto reverb = makeReverb();
    Tavrel::PlateReverb& plate = reverb->getPlate();
    EXPECT_FLOAT_EQ(plate.getParameterDefaultValue(PP::EarlyReflections), 0.05f);
    EXPECT_FLOAT_EQ(plate.getParameterDefaultValue(PP::Damping), 0.65f);
    EXPECT_FLOAT_EQ(plate.getParameterDefaultValue(PP::Density), 0.25f);
    EXPECT_FLOAT_EQ(plate.getParameterDefaultValue(PP::ModulationRate), 0.5f);
    // The plate keeps its own range for "Time", from 0.45 to 0.75, apart from the regeneration law
    // of the rooms.
    EXPECT_FLOAT_EQ(plate.getParameterRange(PP::Time).min, 0.45f);
    EXPECT_FLOAT_EQ(plate.getParameterRange(PP::Time).max, 0.75f);

    ASSERT_TRUE(reverb->setMetadataValue(Reverb::Metadata::Model, Variant(String("Digital"))).wasOk());
    run(*reverb, 0.0);
    EXPECT_EQ(reverb->getActiveModel(), &plate);
    for (float spread : {0.0f, 0.5f, 1.0f})
    {
        // Spread arrives mirrored as damping: 0 gives 1, 0.5 gives 0.5 and 1 gives 0. "Time" is
        // handed over as it is, 0.3 staying 0.3.
        reverb->setParameterValue(P::Spread, spread);
        reverb->setParameterValue(P::Time, 0.3f);
        run(*reverb, 0.1);
        EXPECT_FLOAT_EQ(plate.getParameterValue(PP::Damping), 1.0f - spread);
        EXPECT_FLOAT_EQ(plate.getParameterValue(PP::Time), 0.3f);
    }
    // The pre-modulation has no plate counterpart; it reaches a room once one is selected.
    reverb->setParameterValue(P::PreModulationDepth, 0.6f);
    // This block runs with the plate active, so the depth has to be kept by the reverb until the
    // studio is selected.
    run(*reverb, 0.1);
    reverb->setMetadataValue(Reverb::Metadata::Model, Variant(String("Studio")));
    run(*reverb, 0.1);
    EXPECT_FLOAT_EQ(reverb->getStudio().getParameterValue(RP::PreModulationDepth), 0.6f);
}

// A reset asked for while blocks run is left to the next block, which clears the model heard; the
// others are cleared when they are selected, so their memory never sounds. An owner that knows no
// block runs (a module taken from the cache for a preset) clears everything at once, leaving the
// next block nothing to do.
TEST(ThreeModelReverb, ResetClearsTheHeardModelAndAnIdleResetClearsAllAtOnce)
{
    for (bool idle : {false, true})
    {
        auto reverb = makeReverb(48000.0f);
        reverb->setParameterValue(P::DryLevel, 0.0f);
        for (int k = 0; k < 10; ++k)
            run(*reverb, 0.5);
        Room& studio = reverb->getStudio();
        Room& chamber = reverb->getChamber();
        // Loads the idle chamber as well, so that each kind of reset has memory to clear in both
        // rooms.
        fill(chamber);

        if (idle)
        {
            reverb->resetMemoryWhileIdle();
            // The rooms are probed directly before any block goes through the reverb, since a
            // block could do the clearing and hide a reset that had not.
            EXPECT_EQ(ringing(studio), 0.0) << "the room heard is clear before the next block";
            EXPECT_EQ(ringing(chamber), 0.0);
            EXPECT_EQ(run(*reverb, 0.0), 0.0);
            continue;
        }
        reverb->resetMemory();
        EXPECT_EQ(run(*reverb, 0.0), 0.0) << "the next block clears the room heard";
        EXPECT_GT(ringing(chamber), 0.0) << "a room not heard is left for its selection";
        // Fills the chamber again after the probe, so the silence after its selection cannot come
        // from a tail that had simply died away.
        fill(chamber);
        ASSERT_TRUE(reverb->setMetadataValue(Reverb::Metadata::Model, Variant(String("Chamber"))).wasOk());
        EXPECT_EQ(run(*reverb, 0.0), 0.0) << "and cleared as it is selected";
    }
}
