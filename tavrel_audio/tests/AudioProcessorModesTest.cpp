// Under test: AudioProcessor.

#include "ProcessorProbe.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace ProbeSupport;

namespace
{

// One-letter names keep the 25 rows of the table below short enough to read as a grid of master
// against own mode.
constexpr Mode::Value N = Mode::Normal;
constexpr Mode::Value B = Mode::Bypass;
constexpr Mode::Value M = Mode::Mute;
constexpr Mode::Value P = Mode::TemporaryPostMute;
constexpr Mode::Value T = Mode::TemporaryTail;

// One pairing of master and own mode with what it must give. The two rendered columns differ only
// when a temporary master mode meets a bypassed or muted own mode: post-mute over Bypass gives
// PostMute per layout but Bypass in the multichannel entry.
struct ModeRow
{
    Mode::Value master;
    Mode::Value own;
    // Equals the own mode while the master is Normal, and the master mode in the other rows, so
    // Mute over Bypass gives Mute.
    Mode::Value effective;
    /** What every per-layout entry renders. */
    Rendered layouts;
    /** What the multichannel entry renders (a bypassed or muted own mode keeps its multichannel
        renderer under a temporary master mode). */
    Rendered multichannel;
    // 3 as soon as either mode is Bypass, even when something else is rendered: Mute over Bypass
    // renders silence yet reports 3, not 10.
    float latency;
};

// Own mode set first, then the master mode with immediate true. Latency 10, bypassed 3.
ModeRow const modeTable[] = {
    {N, N, N, Rendered::Normal, Rendered::Normal, 10},     {N, B, B, Rendered::Bypass, Rendered::Bypass, 3},
    {N, M, M, Rendered::Mute, Rendered::Mute, 10},         {N, P, P, Rendered::PostMute, Rendered::PostMute, 10},
    {N, T, T, Rendered::Tail, Rendered::Tail, 10},         {B, N, B, Rendered::Bypass, Rendered::Bypass, 3},
    {B, B, B, Rendered::Bypass, Rendered::Bypass, 3},      {B, M, B, Rendered::Bypass, Rendered::Bypass, 3},
    {B, P, B, Rendered::Bypass, Rendered::Bypass, 3},      {B, T, B, Rendered::Bypass, Rendered::Bypass, 3},
    {M, N, M, Rendered::Mute, Rendered::Mute, 10},         {M, B, M, Rendered::Mute, Rendered::Mute, 3},
    {M, M, M, Rendered::Mute, Rendered::Mute, 10},         {M, P, M, Rendered::Mute, Rendered::Mute, 10},
    {M, T, M, Rendered::Mute, Rendered::Mute, 10},         {P, N, P, Rendered::PostMute, Rendered::PostMute, 10},
    {P, B, P, Rendered::PostMute, Rendered::Bypass, 3},    {P, M, P, Rendered::PostMute, Rendered::Mute, 10},
    {P, P, P, Rendered::PostMute, Rendered::PostMute, 10}, {P, T, P, Rendered::PostMute, Rendered::PostMute, 10},
    {T, N, T, Rendered::Tail, Rendered::Tail, 10},         {T, B, T, Rendered::Tail, Rendered::Bypass, 3},
    {T, M, T, Rendered::Tail, Rendered::Mute, 10},         {T, P, T, Rendered::Tail, Rendered::Tail, 10},
    {T, T, T, Rendered::Tail, Rendered::Tail, 10},
};

// Builds a processor for one row. The immediate flag matters when the own mode is temporary: a
// deferred master bypass would wait for the tail to end, and the row would be checked against the
// own renderer instead of the master's.
std::unique_ptr<Probe> probeIn(Mode::Value master, Mode::Value own, Routing::Value routing)
{
    auto p = std::make_unique<Probe>(2, 2, 44100.0f);
    p->setRoutingMode(routing);
    p->setProcessingMode(own);
    p->setMasterProcessingMode(master, true);
    return p;
}

// Checks what one row renders in sample type S. Each block gets a freshly built processor, because
// rendering advances the temporary count and one layout's block must not influence the next one.
// At 44100 Hz the default temporary length is 11025 samples, so 40 samples cannot run it out.
template <typename S>
void checkRow(ModeRow const& row)
{
    // 40 samples: the tail runs one whole chunk and a partial one.
    constexpr int n = 40;
    // Mono routing is enough for these entries: they are picked by the layout called and not by
    // the routing mode, as a Stereo block under Mono routing shows in the test of a new processor.
    for (Layout layout :
         {Layout::Mono, Layout::MonoToDualMono, Layout::MonoToStereo, Layout::Stereo, Layout::StereoToDualMono})
    {
        auto p = probeIn(row.master, row.own, Routing::Mono);
        EXPECT_EQ(classifyBlock<S>(*p, layout, n), row.layouts) << layoutName(layout);
    }
    // The multichannel entry does depend on the routing, so it is tried once with each routing
    // mode, on a processor set to that routing before its modes change.
    auto mono = probeIn(row.master, row.own, Routing::Mono);
    EXPECT_EQ(classifyBlock<S>(*mono, Layout::MultichannelMono, n), row.multichannel) << "multichannel mono routing";
    auto stereo = probeIn(row.master, row.own, Routing::Stereo);
    EXPECT_EQ(classifyBlock<S>(*stereo, Layout::MultichannelStereo, n), row.multichannel)
        << "multichannel stereo routing";
}

} // namespace

TEST(AudioProcessorModes, TableOfMasterAndOwnModes)
{
    for (ModeRow const& row : modeTable)
    {
        SCOPED_TRACE(std::string("master ") + modeName(row.master) + ", own " + modeName(row.own));
        // This processor only answers the getters; checkRow builds its own for rendering. The
        // master and own modes must stay readable separately, whatever the effective mode makes of
        // them.
        auto p = probeIn(row.master, row.own, Routing::Mono);
        EXPECT_EQ(p->getMasterProcessingMode(), row.master);
        EXPECT_EQ(p->getProcessingMode(), row.own);
        EXPECT_EQ(p->getEffectiveProcessingMode(), row.effective);
        EXPECT_EQ(p->getLatency(), row.latency);
        {
            SCOPED_TRACE("float");
            checkRow<float>(row);
        }
        {
            SCOPED_TRACE("double");
            checkRow<double>(row);
        }
    }
}

// The defaults other tests start from: both modes Normal and Mono routing, with the processor
// ready to render in float and double before anything has been set.
TEST(AudioProcessorModes, NewProcessorRendersNormallyWithMonoRouting)
{
    Probe p;
    EXPECT_EQ(p.getMasterProcessingMode(), Mode::Normal);
    EXPECT_EQ(p.getProcessingMode(), Mode::Normal);
    EXPECT_EQ(p.getRoutingMode(), Routing::Mono);
    EXPECT_EQ(classifyBlock<float>(p, Layout::MultichannelMono, 16), Rendered::Normal);
    EXPECT_EQ(classifyBlock<double>(p, Layout::Stereo, 16), Rendered::Normal);
}

// ---------------------------------------------------------------------------------------------
// Temporary lengths

TEST(AudioProcessorModes, TemporaryLengthsAt44100And48000)
{
    struct Row
    {
        float builtAt;
        float changedTo;  // 0: no rate change
        float settingsMs; // 0: default settings
        int expected;
    };
    // Default settings last 250 ms and part samples round up: 44100 × 0.25 is 11025 exactly, while
    // 22050 × 0.25 is 5512.5 and becomes 5513.
    Row const rows[] = {
        {44100.0f, 0.0f, 0.0f, 11025},
        {48000.0f, 0.0f, 0.0f, 12000},
        {44100.0f, 48000.0f, 0.0f, 12000},
        {48000.0f, 44100.0f, 0.0f, 11025},
        {44100.0f, 48000.0f, 30000.0f, 1440000},
        // Formed in single precision before the ceiling: 30000 × 44100 rounds up to 1323000064.
        {44100.0f, 0.0f, 30000.0f, 1323001},
        {48000.0f, 0.0f, 30000.0f, 1440000},
        {44100.0f, 0.0f, 5000.0f, 220500},
        {48000.0f, 0.0f, 120000.0f, 5760000},
        {96000.0f, 0.0f, 0.0f, 24000},
        {22050.0f, 0.0f, 0.0f, 5513},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "built at " << row.builtAt << ", changed to " << row.changedTo << ", "
                                        << row.settingsMs << " ms");
        Probe p(1, 1, row.builtAt);
        // The rate changes before the settings are made, so a configured duration is converted at
        // the new rate: 30000 ms at 48 kHz is exactly 1440000. The opposite order gives a slightly
        // longer result, checked in the next test.
        if (row.changedTo != 0.0f)
            p.setSampleRate(row.changedTo);
        if (row.settingsMs != 0.0f)
            p.setTemporaryProcessingModeSettings(row.settingsMs, Mode::Bypass, false);
        EXPECT_EQ(p.getTemporaryLength(), row.expected);
        // The rate that the length was computed for, which is kept beside the length so that a
        // later rate change can turn samples back into a duration.
        EXPECT_EQ(p.getTemporaryLengthRate(), row.changedTo != 0.0f ? row.changedTo : row.builtAt);
    }
}

TEST(AudioProcessorModes, RateChangeKeepsTheDurationOfConfiguredSettings)
{
    Probe p(1, 1, 44100.0f);
    p.setTemporaryProcessingModeSettings(30000.0f, Mode::Bypass, false);
    ASSERT_EQ(p.getTemporaryLength(), 1323001);
    // 1323001 samples at 44.1 kHz last 30000.0227 ms; at 48 kHz that is 1440001.09 samples.
    p.setSampleRate(48000.0f);
    // The duration is recovered from the already rounded sample count and rounded up again, hence
    // two samples more than the 1440000 that 30000 ms gives when set at 48 kHz directly.
    EXPECT_EQ(p.getTemporaryLength(), 1440002);
    EXPECT_EQ(p.getTemporaryNextMode(), Mode::Bypass);
}

namespace
{

// Answers each requested rate change with a failure, so the processor stays at the 44100 Hz it was
// built with.
class RateRefuser : public Probe
{
public:
    RateRefuser() : Probe(1, 1, 44100.0f) {}

protected:
    Tavrel::Result onSampleRateChangeRequested(float) override { return Tavrel::Result::failure("no"); }
};

} // namespace

TEST(AudioProcessorModes, RefusedRateChangeStillRecomputesTheTemporaryLength)
{
    RateRefuser p;
    p.setSampleRate(48000.0f);
    EXPECT_EQ(p.getSampleRate(), 44100.0f);
    // The temporary length follows the requested rate, not the one in force: 250 ms at 48000 Hz is
    // 12000 samples. After a refusal getSampleRate and getTemporaryLengthRate therefore differ.
    EXPECT_EQ(p.getTemporaryLength(), 12000);
    EXPECT_EQ(p.getTemporaryLengthRate(), 48000.0f);
}

TEST(AudioProcessorModes, RatesThatAreNotPositiveNumbersKeepTheTemporaryLength)
{
    // Zero, negative, NaN and infinite rates cannot convert a duration, so both the length and its
    // rate must survive the call unchanged.
    for (float bad : {0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        Probe p(1, 1, 44100.0f);
        p.setSampleRate(bad);
        EXPECT_EQ(p.getTemporaryLength(), 11025) << bad;
        EXPECT_EQ(p.getTemporaryLengthRate(), 44100.0f) << bad;
        // A later real rate still finds the duration.
        p.setSampleRate(48000.0f);
        // Works only because the pair 11025 and 44100 was kept: 11025 / 44100 is 0.25 s, and at
        // 48000 Hz that is 12000 samples.
        EXPECT_EQ(p.getTemporaryLength(), 12000) << bad;
    }
}

TEST(AudioProcessorModes, TemporarySettingsOutsideTheSampleRangeSaturate)
{
    Probe p(1, 1, 44100.0f);
    p.setTemporaryProcessingModeSettings(std::numeric_limits<float>::quiet_NaN(), Mode::Normal, false);
    // A duration that is not a number counts as no time at all.
    EXPECT_EQ(p.getTemporaryLength(), 0);
    // 1.0e12 ms at 44100 Hz is about 4.4e13 samples, far beyond the int range, so the length stops
    // at the largest int instead of overflowing.
    p.setTemporaryProcessingModeSettings(1.0e12f, Mode::Normal, false);
    EXPECT_EQ(p.getTemporaryLength(), std::numeric_limits<int>::max());
}

TEST(AudioProcessorModes, RestartSettingsStartTheCountAgain)
{
    Probe p(1, 1, 44100.0f);
    p.setProcessingMode(Mode::TemporaryTail);
    // 100 samples stay well inside the default 11025, so the tail is still running when the
    // settings change below.
    float buffer[100] = {};
    p.processMono(buffer, buffer, 100);
    EXPECT_EQ(p.getTemporaryElapsedSamples(), 100);
    // With the last argument false the new length applies to the count already under way; only
    // true sets the elapsed samples back to 0.
    p.setTemporaryProcessingModeSettings(1000.0f, Mode::Normal, false);
    EXPECT_EQ(p.getTemporaryElapsedSamples(), 100);
    p.setTemporaryProcessingModeSettings(1000.0f, Mode::Normal, true);
    EXPECT_EQ(p.getTemporaryElapsedSamples(), 0);
    EXPECT_EQ(p.getTemporaryLength(), 44100);
}

// ---------------------------------------------------------------------------------------------
// Transitions

TEST(AudioProcessorModes, DeferredMasterBypassWaitsForTheTailToEnd)
{
    // Both next modes must end in bypass: with Normal the waiting master mode supplies it, with
    // Bypass the own mode agrees with it.
    for (Mode::Value next : {Mode::Normal, Mode::Bypass})
    {
        SCOPED_TRACE(modeName(next));
        Probe p(1, 1, 32000.0f);
        // 2 ms at 32 kHz is 64 samples, chosen so that the first block of 40 leaves the tail
        // running and the second one passes its end.
        p.setTemporaryProcessingModeSettings(2.0f, next, false);
        ASSERT_EQ(p.getTemporaryLength(), 64);
        p.setProcessingMode(Mode::TemporaryTail);
        p.setMasterProcessingMode(Mode::Bypass, false);
        // The getter reports the new master mode at once, although the blocks below still render
        // the tail.
        EXPECT_EQ(p.getMasterProcessingMode(), Mode::Bypass);
        EXPECT_EQ(classifyBlock<float>(p, Layout::Mono, 40), Rendered::Tail);
        // Reaches 80 ≥ 64: still a tail block, then the own mode becomes the next mode.
        EXPECT_EQ(classifyBlock<float>(p, Layout::Mono, 40), Rendered::Tail);
        EXPECT_EQ(p.getProcessingMode(), next);
        EXPECT_EQ(classifyBlock<float>(p, Layout::Mono, 40), Rendered::Bypass);
        EXPECT_EQ(classifyBlock<double>(p, Layout::MultichannelMono, 40), Rendered::Bypass);
    }
}

TEST(AudioProcessorModes, ImmediateMasterBypassInterruptsTheTail)
{
    Probe p(1, 1, 44100.0f);
    p.setProcessingMode(Mode::TemporaryTail);
    p.setMasterProcessingMode(Mode::Bypass, true);
    EXPECT_EQ(classifyBlock<float>(p, Layout::Mono, 40), Rendered::Bypass);
    // The master takes over the rendering but leaves the own mode alone, which is why the tail can
    // come back once the master is Normal again.
    EXPECT_EQ(p.getProcessingMode(), Mode::TemporaryTail);
    // Back to a Normal master: the own tail resumes, counting from 0.
    p.setMasterProcessingMode(Mode::Normal, true);
    EXPECT_EQ(p.getTemporaryElapsedSamples(), 0);
    EXPECT_EQ(classifyBlock<float>(p, Layout::Mono, 40), Rendered::Tail);
}

// Deferral has something to wait for only while a temporary mode runs. Here the own mode is
// Normal, so immediate false acts like true and the very next block is muted.
TEST(AudioProcessorModes, DeferredMasterChangeOutsideATemporaryModeAppliesAtOnce)
{
    Probe p;
    p.setMasterProcessingMode(Mode::Mute, false);
    EXPECT_EQ(classifyBlock<float>(p, Layout::Stereo, 8), Rendered::Mute);
}

namespace
{

/** An effect that lets its tail spill over when its master is about to bypass it. */
class SpillOver : public Probe
{
public:
    // 3.125 ms at 32 kHz is 100 samples: of two 64-sample blocks the first ends inside the tail
    // and the second, reaching 128, finishes it. The own mode then goes to Bypass.
    SpillOver() : Probe(1, 1, 32000.0f) { setTemporaryProcessingModeSettings(3.125f, Mode::Bypass, false); }

protected:
    // Runs before the master mode is stored, so the tail started here is already the own mode when
    // the deferred bypass is applied, and the bypass waits for it. An immediate change starts no
    // tail, since it would be cut off anyway.
    void onMasterProcessingModeAboutToChange(Mode::Value mode, bool immediate) override
    {
        // The base logs first, which puts the master's event ahead of those that the nested
        // setProcessingMode causes.
        Probe::onMasterProcessingModeAboutToChange(mode, immediate);
        if (mode == Mode::Bypass && !immediate)
            setProcessingMode(Mode::TemporaryTail);
    }
};

} // namespace

TEST(AudioProcessorModes, EffectSwitchedOffByItsMasterRingsOutThenBypasses)
{
    SpillOver p;
    p.log.clear();
    p.setMasterProcessingMode(Mode::Bypass, false);
    // The last two fields are the master and own mode at the moment of the hook, and the third is
    // the immediate flag for the master's first hook. The whole own switch nests between the two
    // master hooks, and only the final event sees Bypass as master mode.
    std::vector<Event> expected = {
        {Hook::MasterAboutToChange, Mode::Bypass, 0, Mode::Normal, Mode::Normal},
        {Hook::OwnAboutToChange, Mode::TemporaryTail, 0, Mode::Normal, Mode::Normal},
        {Hook::RoutingChange, Routing::Mono, 0, Mode::Normal, Mode::TemporaryTail},
        {Hook::OwnChange, Mode::TemporaryTail, 0, Mode::Normal, Mode::TemporaryTail},
        {Hook::MasterChange, Mode::Bypass, 0, Mode::Bypass, Mode::TemporaryTail},
    };
    EXPECT_EQ(p.log.list(), expected);
    EXPECT_EQ(classifyBlock<double>(p, Layout::Mono, 64), Rendered::Tail);
    EXPECT_EQ(classifyBlock<double>(p, Layout::Mono, 64), Rendered::Tail);
    EXPECT_EQ(p.getProcessingMode(), Mode::Bypass);
    EXPECT_EQ(classifyBlock<double>(p, Layout::Mono, 64), Rendered::Bypass);
    EXPECT_EQ(p.getLatency(), 3.0f);
}

TEST(AudioProcessorModes, ModeChangeHooksRunInOrderAroundTheStore)
{
    Probe p;
    p.log.clear();
    p.setProcessingMode(Mode::Bypass);
    // Asking for the mode already set runs no hook, so this call adds no event, and neither does
    // the second master Mute below, despite its different immediate flag.
    p.setProcessingMode(Mode::Bypass);
    p.setProcessingMode(Mode::Normal);
    p.setMasterProcessingMode(Mode::Mute, true);
    p.setMasterProcessingMode(Mode::Mute, false);
    // About-to-change hooks see the old mode and change hooks the new one. The routing hook comes
    // between them, after the store, and only on the return to Normal.
    std::vector<Event> expected = {
        {Hook::OwnAboutToChange, Mode::Bypass, 0, Mode::Normal, Mode::Normal},
        // No routing hook in Bypass.
        {Hook::OwnChange, Mode::Bypass, 0, Mode::Normal, Mode::Bypass},
        {Hook::OwnAboutToChange, Mode::Normal, 0, Mode::Normal, Mode::Bypass},
        {Hook::RoutingChange, Routing::Mono, 0, Mode::Normal, Mode::Normal},
        {Hook::OwnChange, Mode::Normal, 0, Mode::Normal, Mode::Normal},
        {Hook::MasterAboutToChange, Mode::Mute, 1, Mode::Normal, Mode::Normal},
        {Hook::MasterChange, Mode::Mute, 0, Mode::Mute, Mode::Normal},
    };
    EXPECT_EQ(p.log.list(), expected);
}

TEST(AudioProcessorModes, StopTemporaryMode)
{
    {
        Probe p;
        p.log.clear();
        // With no temporary mode running the call returns false, runs no hook and leaves the
        // elapsed count at 0.
        EXPECT_FALSE(p.stopTemporaryProcessingMode());
        EXPECT_EQ(p.log.count(), 0);
        EXPECT_EQ(p.getTemporaryElapsedSamples(), 0);
    }
    for (Mode::Value temporary : {Mode::TemporaryPostMute, Mode::TemporaryTail})
    {
        SCOPED_TRACE(modeName(temporary));
        Probe p;
        p.setTemporaryProcessingModeSettings(250.0f, Mode::Mute, false);
        p.setProcessingMode(temporary);
        p.log.clear();
        EXPECT_TRUE(p.stopTemporaryProcessingMode());
        EXPECT_EQ(p.getProcessingMode(), Mode::Mute);
        // Stopping moves the count to the full length, the state of a mode that has run out,
        // rather than back to 0.
        EXPECT_EQ(p.getTemporaryElapsedSamples(), p.getTemporaryLength());
        std::vector<Event> expected = {
            {Hook::OwnAboutToChange, Mode::Mute, 0, Mode::Normal, temporary},
            {Hook::OwnChange, Mode::Mute, 0, Mode::Normal, Mode::Mute},
        };
        EXPECT_EQ(p.log.list(), expected);
        EXPECT_EQ(classifyBlock<float>(p, Layout::Stereo, 8), Rendered::Mute);
    }
    {
        // The next mode is the running one: the count is ended but nothing switches.
        Probe p;
        p.setTemporaryProcessingModeSettings(250.0f, Mode::TemporaryTail, false);
        p.setProcessingMode(Mode::TemporaryTail);
        p.log.clear();
        // True says that a temporary mode was there to stop, not that the mode changed.
        EXPECT_TRUE(p.stopTemporaryProcessingMode());
        EXPECT_EQ(p.log.count(), 0);
        EXPECT_EQ(p.getProcessingMode(), Mode::TemporaryTail);
        EXPECT_EQ(p.getTemporaryElapsedSamples(), p.getTemporaryLength());
    }
}

TEST(AudioProcessorModes, ModeValuesOutsideTheRangeLeaveTheTableAsItWas)
{
    Probe p;
    // Starts from Mute so that renderers left in place can be told apart from a fall back to
    // Normal.
    p.setProcessingMode(Mode::Mute);
    p.log.clear();
    p.setProcessingMode(static_cast<Mode::Value>(99));
    // The unknown value is stored and reported as given, and the hooks still run; only the choice
    // of renderers is skipped.
    EXPECT_EQ(p.getProcessingMode(), 99);
    EXPECT_EQ(p.log.count(), 2); // about-to-change and change, no routing hook
    EXPECT_EQ(classifyBlock<float>(p, Layout::Mono, 8), Rendered::Mute);
    EXPECT_EQ(classifyBlock<float>(p, Layout::MultichannelMono, 8), Rendered::Mute);
    // The same holds for a master value that matches no mode: the muted renderers stay.
    p.setMasterProcessingMode(static_cast<Mode::Value>(3), true);
    EXPECT_EQ(classifyBlock<double>(p, Layout::Stereo, 8), Rendered::Mute);
}

// ---------------------------------------------------------------------------------------------
// Routing under bypass and mute

TEST(AudioProcessorModes, RoutingChangeWhileOwnModeBypassesIsAppliedOnReturnToNormal)
{
    for (Mode::Value own : {Mode::Bypass, Mode::Mute})
    {
        SCOPED_TRACE(modeName(own));
        Probe p;
        p.setProcessingMode(own);
        p.log.clear();
        // Under an own Bypass or Mute the routing is only stored. Its hook and its renderer wait
        // for Normal, so the multichannel path goes on bypassing or muting.
        p.setRoutingMode(Routing::Stereo);
        EXPECT_EQ(p.getRoutingMode(), Routing::Stereo);
        EXPECT_EQ(p.log.count(), 0);
        EXPECT_EQ(classifyBlock<float>(p, Layout::MultichannelMono, 8),
                  own == Mode::Bypass ? Rendered::Bypass : Rendered::Mute);
        p.log.clear();
        p.setProcessingMode(Mode::Normal);
        // One hook for the postponed change, run by the switch to Normal itself; the block after
        // it then renders with the Stereo routing stored earlier.
        EXPECT_EQ(p.log.countOf(Hook::RoutingChange), 1);
        EXPECT_EQ(classifyBlock<float>(p, Layout::MultichannelStereo, 8), Rendered::Normal);
    }
}

TEST(AudioProcessorModes, RoutingChangeWhileMasterBypassesOrMutesKeepsTheWholeOutputBypassedOrMuted)
{
    for (Mode::Value master : {Mode::Bypass, Mode::Mute})
    {
        SCOPED_TRACE(modeName(master));
        Probe p;
        p.setMasterProcessingMode(master, true);
        p.log.clear();
        // Sets the routing already in place. Outside bypass and mute even that would run the
        // routing hook, so a count of 0 shows that the master mode holds it back.
        p.setRoutingMode(Routing::Mono);
        EXPECT_EQ(p.log.countOf(Hook::RoutingChange), 0);
        // Every output channel stays bypassed or muted, not just the one the mono layout names.
        EXPECT_EQ(classifyBlock<double>(p, Layout::MultichannelMono, 8),
                  master == Mode::Bypass ? Rendered::Bypass : Rendered::Mute);
        p.log.clear();
        p.setMasterProcessingMode(Mode::Normal, true);
        EXPECT_EQ(p.log.countOf(Hook::RoutingChange), 1);
        EXPECT_EQ(classifyBlock<double>(p, Layout::MultichannelMono, 8), Rendered::Normal);
    }
}

// Unlike a processing mode, a routing mode is not compared with the current one: two equal calls
// give two hooks.
TEST(AudioProcessorModes, RoutingIsStoredAndAnnouncedEvenWhenUnchanged)
{
    Probe p;
    p.log.clear();
    p.setRoutingMode(Routing::Mono);
    p.setRoutingMode(Routing::Mono);
    EXPECT_EQ(p.log.countOf(Hook::RoutingChange), 2);
}

TEST(AudioProcessorModes, RoutingChangeInATemporaryModeKeepsTheTemporaryRenderers)
{
    Probe p;
    p.setProcessingMode(Mode::TemporaryTail);
    p.setRoutingMode(Routing::Stereo);
    // The entry for the new routing must be the tail renderer; choosing the normal one here would
    // cut the tail short.
    EXPECT_EQ(classifyBlock<float>(p, Layout::MultichannelStereo, 40), Rendered::Tail);
}

TEST(AudioProcessorModes, UnknownRoutingValueMutesTheMultichannelPath)
{
    Probe p(2, 4);
    auto const seven = static_cast<Routing::Value>(7);
    EXPECT_FALSE(p.isRoutingModeSupported(seven));
    p.setRoutingMode(seven);
    float data[4][16];
    float* channels[4];
    for (int c = 0; c < 4; ++c)
    {
        // Filled with a value other than 0, since the block is processed in place and silence must
        // come from the processor, not from an untouched buffer.
        for (float& x : data[c])
            x = 5.0f;
        channels[c] = data[c];
    }
    p.log.clear();
    p.processMultichannel(channels, channels, 2, 4, 16);
    for (int c = 0; c < 4; ++c)
        for (float x : data[c])
            EXPECT_EQ(x, 0.0f);
    // The silence is written without any logged hook being called.
    EXPECT_EQ(p.log.count(), 0);
    // The layout entries are unaffected.
    EXPECT_EQ(classifyBlock<float>(p, Layout::Stereo, 8), Rendered::Normal);
}
