// Under test: SarvikAudioApplication.
// The application object: a fresh start on an empty presets folder, the hooks, the messages, the
// block routine (routings, the non-finite guard, tempo hand-over, MIDI learn, long blocks) and
// posted calls outliving the application.

#include "Source/SarvikAudioApplication.h"

#include "Source/PluginProperties.h"
#include "Source/core/SarvikChainBindings.h"
#include "Source/tests/support/EditorTestSupport.h"
#include "tavrel_core/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using Tavrel::String;
using Tavrel::Variant;
using App = SarvikAudioApplication;
using Session = App::Metadata::Session;

namespace
{

std::string& dataHome()
{
    static std::string folder;
    return folder;
}

/** Regular files anywhere under the data home. */
int countFiles()
{
    int files = 0;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(dataHome()))
        if (entry.is_regular_file())
            ++files;
    return files;
}

void pump(int ms = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

struct Recorder : Tavrel::MessageListener
{
    struct Entry
    {
        int type;
        float number;
        std::string key;
    };

    void onMessage(Tavrel::MessageBroadcaster*, Tavrel::Message const& message) override
    {
        if (message.category != App::Message::getCategory())
            return;
        Entry e{message.type, 0.0f, {}};
        if (message.type == App::Message::SampleRate)
            e.number = *static_cast<float*>(message.data);
        else if (message.type == App::Message::BlockSize)
            e.number = static_cast<float>(*static_cast<int*>(message.data));
        else if (message.type == App::Message::HostParameterChanged)
            e.number = static_cast<float>(static_cast<App::Message::ParameterChange*>(message.data)->index);
        else if (message.type == App::Message::MetadataChanged)
            e.key = static_cast<App::Message::MetadataChange*>(message.data)->key.toStdString();
        std::lock_guard<std::mutex> const guard(lock);
        entries.push_back(e);
    }
    /** Any thread: the hand-over thread delivers some messages while the test thread counts. */
    int count(int type) const
    {
        std::lock_guard<std::mutex> const guard(lock);
        int c = 0;
        for (auto const& e : entries)
            c += e.type == type ? 1 : 0;
        return c;
    }
    std::vector<Entry> entries;
    mutable std::mutex lock;
};

/** A host play head at a fixed tempo. */
struct FixedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(bpm);
        return info;
    }
    double bpm = 100.0;
};

struct Block
{
    Block(int n, float left, float right) : buffer(2, n)
    {
        for (int i = 0; i < n; ++i)
        {
            buffer.setSample(0, i, left * std::sin(0.05f * static_cast<float>(i)));
            buffer.setSample(1, i, right * std::sin(0.03f * static_cast<float>(i)));
        }
    }
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

bool allFinite(juce::AudioBuffer<float> const& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (!std::isfinite(b.getSample(c, i)))
                return false;
    return true;
}

/** Plays a silent block of the prepared size, then waits (10 s at most) until no positional
    cabinet has a response to build on the rebuild thread; false on time-out. */
bool settle(App& app, int size = 64)
{
    Block silence(size, 0.0f, 0.0f);
    app.processBlock(silence.buffer, silence.midi);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto pending = [&app] {
        for (int cabinet = 0; cabinet < 2; ++cabinet)
            for (int side = 0; side < 2; ++side)
                for (int core = 0; core < 2; ++core)
                    if (app.audioProcessor.getPositionalCabinet(cabinet, side)
                            .getCore(core)
                            .getRadial()
                            .isRebuildPending())
                        return true;
        return false;
    };
    while (pending())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace

TEST(AudioApplication, FreshStartGivesTheVelmoraBankWithBalancedStartWithoutWritingFiles)
{
    int const filesBefore = countFiles();
    App app;
    EXPECT_EQ(countFiles(), filesBefore) << "construction writes no file";

    auto& banks = app.getProgramBanks();
    ASSERT_EQ(banks.size(), 1);
    EXPECT_EQ(banks.getDefaultProgramBank().getName().toStdString(), "Velmora");
    ASSERT_EQ(banks.getDefaultProgramBank().size(), 1);
    EXPECT_EQ(banks.getDefaultProgramBank().getDefaultProgram().getName().toStdString(), "Balanced Start");

    // The host's parameters: the names in index order, with the factory values.
    auto const& parameters = app.getParameters();
    ASSERT_EQ(parameters.size(), App::Parameter::count);
    for (int i = 0; i < App::Parameter::count; ++i)
        ASSERT_EQ(parameters[i]->getName(100).toStdString(), App::Parameter::getName(i)) << i;
    struct Expected
    {
        int index;
        float value;
    };
    for (Expected const e : {Expected{1, 0.175781f}, Expected{246, 0.386905f}, Expected{253, 0.488f},
                             Expected{262, 0.175757f}, Expected{982, 0.415751f}, Expected{985, 0.5f}})
        EXPECT_NEAR(parameters[e.index]->getValue(), e.value, 1e-5f) << e.index;

    // The factory values reached the gates and, through the bindings, the chain.
    for (auto* gate : {&app.noiseGateLeft, &app.noiseGateRight})
    {
        EXPECT_NEAR(gate->getParameterValue(1), 0.175781f, 1e-5f);
        EXPECT_EQ(gate->getParameterValue(0), 1.0f) << "a threshold above 0 switches the gate on";
        EXPECT_NEAR(gate->getParameterValueInRange(1), -90.0f + 90.0f * 0.175781f, 1e-3f);
        EXPECT_NEAR(gate->getParameterValueInRange(2), 5.0f, 1e-4f);
        EXPECT_NEAR(gate->getParameterValueInRange(3), 10.0f, 1e-4f);
        EXPECT_NEAR(gate->getParameterDefaultValue(2), gate->getParameterValue(2), 1e-6f);
        EXPECT_EQ(gate->getParameterDefaultValue(1), 0.0f);
    }
    EXPECT_EQ(app.metronome.getParameterValue(0), 0.0f);
    EXPECT_EQ(app.metronome.getParameterDefaultValue(0), 0.0f);
    EXPECT_NEAR(app.audioProcessor.getParameterValue(13), 0.488f, 1e-5f);
    EXPECT_NEAR(app.audioProcessor.getParameterValue(53), 0.415751f, 1e-5f);

    ASSERT_EQ(app.parameterBinder.size(), SarvikChainBindings::count);
    for (int i = 0; i < SarvikChainBindings::count; ++i)
        EXPECT_EQ(app.parameterBinder.getForwardBinding(SarvikChainBindings::get(i).host),
                  SarvikChainBindings::get(i).chain);
    EXPECT_FALSE(app.parameterBinder.hasReverseBinding(8));
    EXPECT_FALSE(app.parameterBinder.hasReverseBinding(28));

    for (auto* meter : {&app.inputMeterLeft, &app.inputMeterRight, &app.outputMeterLeft, &app.outputMeterRight})
    {
        EXPECT_FLOAT_EQ(meter->getTimeConstant(), 200.0f);
        EXPECT_NEAR(meter->getCoefficient(), 1.0f - std::exp(-1000.0f / (44100.0f * 200.0f)), 1e-9f);
        EXPECT_EQ(meter->getMemory(), 0.0f);
    }

    // Session keys with their defaults; the preset's routing is in force.
    EXPECT_EQ(app.getSessionMetadata().getSize(), Session::count);
    for (int i = 0; i < Session::count; ++i)
    {
        Variant const& value = app.getSessionMetadataValue(String(Session::getKeys()[i]));
        Variant const expected = Session::getDefault(i);
        EXPECT_TRUE(expected.isNull() ? value.isNull() : value == expected) << Session::getKeys()[i];
    }
    EXPECT_EQ(app.getRoutingMode(), 1);
    EXPECT_NEAR(app.getInputGain(), 2.0f, 1e-4f);
    EXPECT_TRUE(app.parameterBroadcastEnabled.load()) << "the controller pushed the placed modules' values";
    EXPECT_EQ(app.getPlayHead(), nullptr) << "outside the stand-alone holder the host's play head stays";
}

// A program or bank index that does not fit the banks (looked up before a restored state changed
// them) changes nothing, where it used to reload a program past the bank's end.
TEST(AudioApplication, ProgramChangesOutsideTheBanksAreDropped)
{
    App app;
    auto& banks = app.getProgramBanks();
    ASSERT_EQ(banks.size(), 1);
    ASSERT_EQ(banks.getDefaultProgramBank().size(), 1);
    struct Case
    {
        int bank, program;
    };
    for (Case const c : {Case{-1, 7}, Case{0, 7}, Case{0, -1}, Case{3, 0}})
    {
        if (c.bank < 0)
            app.setCurrentProgram(c.program, true);
        else
            app.setCurrentProgram(c.bank, c.program, true);
        EXPECT_EQ(banks.getDefaultProgramBankIndex(), 0) << c.bank << "/" << c.program;
        EXPECT_EQ(banks.getDefaultProgramBank().getDefaultProgramIndex(), 0) << c.bank << "/" << c.program;
    }
    app.setCurrentBank(5);
    EXPECT_EQ(banks.getDefaultProgramBankIndex(), 0);
    EXPECT_EQ(banks.getDefaultProgramBank().getDefaultProgram().getName().toStdString(), "Balanced Start");
}

TEST(AudioApplication, HooksApplyGainsRoutingAndLocks)
{
    App app;
    auto& p = app.getParameters();
    struct Gain
    {
        float value, output, input;
    };
    for (Gain const g : {Gain{0.0f, 0.0631f, 0.502f}, Gain{0.5f, 1.0f, 2.0f}, Gain{1.0f, 15.85f, 7.96f}})
    {
        p[App::Parameter::OutputLevel]->setValueNotifyingHost(g.value);
        EXPECT_NEAR(app.getOutputGain(), g.output, 0.01f);
        app.setSessionMetadataValue(String(Session::InputLevel), Variant(static_cast<double>(g.value)));
        EXPECT_NEAR(app.getInputGain(), g.input, 0.01f);
    }

    p[App::Parameter::NoiseGateThreshold]->setValueNotifyingHost(0.0f);
    EXPECT_EQ(app.noiseGateLeft.getParameterValue(0), 0.0f);
    EXPECT_EQ(app.noiseGateRight.getParameterValue(0), 0.0f);

    EXPECT_TRUE(app.setMetadataValue(String("Routing"), Variant("mono")).wasOk());
    EXPECT_EQ(app.getRoutingMode(), 0);
    app.setSessionMetadataValue(String(Session::RoutingLocked), Variant("STEREO"));
    EXPECT_EQ(app.getRoutingMode(), 2);
    auto const refused = app.setMetadataValue(String("Routing"), Variant("MONO/STEREO"));
    EXPECT_FALSE(refused.wasOk());
    EXPECT_EQ(refused.message.toStdString(), "Routing locked");
    EXPECT_EQ(app.getRoutingMode(), 2);
    // A reload keeps the locked routing: the session entries come last.
    app.reloadCurrentProgram();
    EXPECT_EQ(app.getRoutingMode(), 2);

    app.setSessionMetadataValue(String(Session::MetronomeLevel), Variant(1.7));
    EXPECT_EQ(app.metronome.getParameterValue(1), 1.0f);
    EXPECT_FALSE(app.setSessionMetadataValue(String(Session::MetronomeLevel), Variant("loud")).wasOk());
    app.setSessionMetadataValue(String(Session::MetronomeStatus), Variant(true));
    EXPECT_EQ(app.metronome.getParameterValue(0), 0.0f) << "the metronome switches on only in the stand-alone holder";
    app.setSessionMetadataValue(String(Session::MetronomeSignature), Variant("7/8"));
    EXPECT_EQ(app.looper.timeSignatureNumerator, 7);
    EXPECT_EQ(app.looper.timeSignatureDenominator, 8);
}

TEST(AudioApplication, SlotParameterChangesReachTheControllerOnlyWhenBroadcastIsOnAndTheValueDiffers)
{
    App app;
    Recorder recorder;
    app.attachListener(&recorder);
    int const slotIndex = App::Parameter::from(0, 1);
    auto* parameter = app.getParameters()[slotIndex];

    app.parameterBroadcastEnabled = false; // as while the controller pushes a module's values
    parameter->setValueNotifyingHost(0.9f);
    EXPECT_EQ(recorder.count(App::Message::HostParameterChanged), 0) << "no broadcast while the flag is off";

    app.parameterBroadcastEnabled = true;
    parameter->setValueNotifyingHost(0.3f);
    ASSERT_EQ(recorder.count(App::Message::HostParameterChanged), 1);
    EXPECT_EQ(recorder.entries.back().number, static_cast<float>(slotIndex));
    app.parameterValueChanged(slotIndex, 0.3f); // the value the program already holds
    EXPECT_EQ(recorder.count(App::Message::HostParameterChanged), 1);
    app.detachListener(&recorder);
}

TEST(AudioApplication, PreparingSendsRateThenBlockSizeAndTheMetersFollowTheRate)
{
    App app;
    Recorder recorder;
    app.attachListener(&recorder);
    app.prepareToPlay(48000.0, 256);
    ASSERT_EQ(recorder.entries.size(), 2u);
    EXPECT_EQ(recorder.entries[0].type, App::Message::SampleRate);
    EXPECT_EQ(recorder.entries[0].number, 48000.0f);
    EXPECT_EQ(recorder.entries[1].type, App::Message::BlockSize);
    EXPECT_EQ(recorder.entries[1].number, 256.0f);
    EXPECT_NEAR(app.outputMeterRight.getCoefficient(), 1.0f - std::exp(-1000.0f / (48000.0f * 200.0f)), 1e-9f);
    app.detachListener(&recorder);
}

TEST(AudioApplication, RoutingsShapeTheRightChannel)
{
    App app;
    app.prepareToPlay(48000.0, 256);

    // MONO: the right output is the processed left (looper and metronome silent); meters follow.
    app.setMetadataValue(String("Routing"), Variant("MONO"));
    Block mono(256, 0.3f, 0.8f);
    app.processBlock(mono.buffer, mono.midi);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(mono.buffer.getSample(1, i), mono.buffer.getSample(0, i)) << i;
    EXPECT_EQ(app.inputMeterRight.getMemory(), 0.0f);
    EXPECT_EQ(app.outputMeterRight.getMemory(), app.outputMeterLeft.getMemory());
    EXPECT_GT(app.inputMeterLeft.getMemory(), 0.0f);
    EXPECT_NEAR(app.inputPeakHolder.getPeak(), mono.buffer.getNumSamples() > 0 ? 0.3f : 0.0f, 0.01f);

    // MONO/STEREO: the right input is ignored.
    app.setMetadataValue(String("Routing"), Variant("MONO/STEREO"));
    app.resetMemory();
    Block a(256, 0.3f, 0.8f);
    app.processBlock(a.buffer, a.midi);
    app.resetMemory();
    Block b(256, 0.3f, -0.1f);
    app.processBlock(b.buffer, b.midi);
    // The cabinets' rebuild thread may swap in the response it built after prepare between the two
    // blocks, and the placed modules do not all come back bit for bit after a reset (two blocks with
    // the same input differ by about 1e-3 of their level); a right input that got through would
    // move the output by orders of magnitude more than the tolerance.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_NEAR(a.buffer.getSample(c, i), b.buffer.getSample(c, i), 1e-4f) << c << " " << i;
    EXPECT_EQ(app.inputMeterRight.getMemory(), 0.0f);

    // STEREO: the right input matters and both input meters show.
    app.setMetadataValue(String("Routing"), Variant("STEREO"));
    app.resetMemory();
    Block s(256, 0.3f, 0.8f);
    app.processBlock(s.buffer, s.midi);
    EXPECT_GT(app.inputMeterRight.getMemory(), app.inputMeterLeft.getMemory());
    EXPECT_TRUE(allFinite(s.buffer));
}

TEST(AudioApplication, NonFiniteOutputIsZeroedAndEveryProcessorReset)
{
    for (int blockSize : {128, 32})
    {
        SCOPED_TRACE(blockSize);
        App app;
        app.prepareToPlay(48000.0, blockSize);
        Recorder recorder;
        app.attachListener(&recorder);
        for (int k = 0; k < 20; ++k)
        {
            Block warm(blockSize, 0.3f, 0.3f);
            app.processBlock(warm.buffer, warm.midi);
        }
        Block block(blockSize, 0.3f, 0.3f);
        block.buffer.setSample(0, 5, std::numeric_limits<float>::quiet_NaN());
        block.buffer.setSample(0, 9, std::numeric_limits<float>::infinity());
        app.processBlock(block.buffer, block.midi);
        // The rig delays by its latency (the transposer in use): the broken samples reach the
        // output, and the guard, that much later. Until then the blocks play, finite; the block in
        // which they arrive is muted whole, not only its broken samples.
        bool guarded =
            block.buffer.getMagnitude(0, blockSize) == 0.0f && block.buffer.getMagnitude(1, blockSize) == 0.0f;
        EXPECT_TRUE(allFinite(block.buffer));
        for (int done = blockSize; !guarded && done < app.getLatencySamples() + 2 * blockSize; done += blockSize)
        {
            Block later(blockSize, 0.3f, 0.3f);
            app.processBlock(later.buffer, later.midi);
            ASSERT_TRUE(allFinite(later.buffer)) << done;
            guarded =
                later.buffer.getMagnitude(0, blockSize) == 0.0f && later.buffer.getMagnitude(1, blockSize) == 0.0f;
        }
        ASSERT_TRUE(guarded);
        EXPECT_EQ(app.inputPeakHolder.getPeak(), 0.0f);
        EXPECT_EQ(app.outputMeterLeft.getMemory(), 0.0f);

        // The rig is cleared over the blocks that follow, which are silent until it is clean; the
        // reset message goes out once, from the hand-over thread (the audio thread sends none).
        int muted = 0;
        EXPECT_TRUE(app.isClearingMemory());
        while (app.isClearingMemory() && muted < 1000)
        {
            Block next(blockSize, 0.3f, 0.3f);
            app.processBlock(next.buffer, next.midi);
            ASSERT_EQ(next.buffer.getMagnitude(0, blockSize), 0.0f) << muted;
            ASSERT_EQ(next.buffer.getMagnitude(1, blockSize), 0.0f) << muted;
            ++muted;
        }
        EXPECT_FALSE(app.isClearingMemory());
        EXPECT_GE(muted, 1);
        for (int waited = 0; recorder.count(App::Message::MemoryReset) == 0 && waited < 5000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(recorder.count(App::Message::MemoryReset), 1);

        // Then the rig plays again: finite, and not silent.
        float loudest = 0.0f;
        for (int k = 0; k < 40; ++k)
        {
            Block clean(blockSize, 0.3f, 0.3f);
            app.processBlock(clean.buffer, clean.midi);
            EXPECT_TRUE(allFinite(clean.buffer));
            loudest = std::max(loudest, clean.buffer.getMagnitude(0, blockSize));
        }
        EXPECT_GT(loudest, 0.0f);
        EXPECT_EQ(recorder.count(App::Message::MemoryReset), 1);
        // The hand-over thread delivers under the setters' lock: listeners leave under it too.
        auto const setters = app.lockParameterSetters();
        app.detachListener(&recorder);
    }
}

TEST(AudioApplication, BlocksLongerThanAnnouncedRunInPiecesAndUnpreparedOnesAreSilent)
{
    {
        App unprepared;
        Block block(256, 0.3f, 0.2f);
        unprepared.processBlock(block.buffer, block.midi);
        EXPECT_EQ(block.buffer.getMagnitude(0, 256), 0.0f);
    }
    // One block of 1000 samples against the same input in blocks of the announced 64 (the last one
    // 40 long) through a second application prepared alike: the same output, sample for sample.
    // The positional cabinets build their responses for the first block on their thread: both
    // applications play from the same responses.
    App app;
    app.prepareToPlay(48000.0, 64);
    ASSERT_TRUE(settle(app));
    Block block(1000, 0.3f, 0.2f);
    app.processBlock(block.buffer, block.midi);
    EXPECT_TRUE(allFinite(block.buffer));

    App chunked;
    chunked.prepareToPlay(48000.0, 64);
    ASSERT_TRUE(settle(chunked));
    Block raw(1000, 0.3f, 0.2f);
    juce::AudioBuffer<float> pieces(raw.buffer);
    for (int offset = 0; offset < 1000; offset += 64)
    {
        int const n = std::min(64, 1000 - offset);
        juce::AudioBuffer<float> piece(pieces.getArrayOfWritePointers(), 2, offset, n);
        juce::MidiBuffer none;
        chunked.processBlock(piece, none);
    }
    int differing = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1000; ++i)
            if (block.buffer.getSample(c, i) != pieces.getSample(c, i) && differing++ < 5)
                ADD_FAILURE() << "channel " << c << ", sample " << i << ": " << block.buffer.getSample(c, i)
                              << " in one block, " << pieces.getSample(c, i) << " in announced-size blocks";
    EXPECT_EQ(differing, 0);
    // The rig did work on the whole block (the last piece included): it is not the raw input.
    EXPECT_GT(block.buffer.getMagnitude(0, 960, 40), 0.0f);
    float largestChange = 0.0f;
    for (int i = 960; i < 1000; ++i)
        largestChange = std::max(largestChange, std::abs(block.buffer.getSample(0, i) - raw.buffer.getSample(0, i)));
    EXPECT_GT(largestChange, 1.0e-3f);
}

TEST(AudioApplication, TheHostsResetClearsEveryProcessorsMemory)
{
    App app;
    app.prepareToPlay(48000.0, 128);
    Block block(128, 0.5f, 0.5f);
    app.processBlock(block.buffer, block.midi);
    ASSERT_GT(app.outputMeterLeft.getMemory(), 0.0f);
    Recorder recorder;
    app.attachListener(&recorder);
    app.reset();
    EXPECT_EQ(recorder.count(App::Message::MemoryReset), 1);
    EXPECT_EQ(app.inputPeakHolder.getPeak(), 0.0f);
    EXPECT_EQ(app.outputMeterLeft.getMemory(), 0.0f);
    EXPECT_EQ(app.outputMeterRight.getMemory(), 0.0f);
    app.detachListener(&recorder);
}

TEST(AudioApplication, PreparingPlaybackReturnsWithEveryCabinetResponseRequestedBeforeBuilt)
{
    // A host's reset asks every positional cabinet core for its response again (on whatever
    // thread the host resets, so it only asks); the preparation that follows it, like any other,
    // builds what was asked before it returns, so the first block does not depend on how far the
    // shared rebuild thread has got. At the rate and size already prepared, and at new ones.
    App app;
    app.prepareToPlay(48000.0, 128);
    ASSERT_TRUE(settle(app));
    struct Setup
    {
        double rate;
        int size;
    };
    for (Setup const setup :
         {Setup{48000.0, 128}, Setup{48000.0, 128}, Setup{192000.0, 256}, Setup{192000.0, 256}, Setup{176400.0, 64}})
    {
        SCOPED_TRACE(::testing::Message() << setup.rate << " Hz, " << setup.size << " samples");
        app.reset();
        app.prepareToPlay(setup.rate, setup.size);
        EXPECT_FALSE(app.audioProcessor.isCabinetRebuildPending());
    }
}

TEST(AudioApplication, ASteadyHostTempoIsHandedOverOnce)
{
    App app;
    app.prepareToPlay(48000.0, 64);
    Recorder recorder;
    app.attachListener(&recorder);

    // Without a play head, no tempo message.
    for (int k = 0; k < 3; ++k)
    {
        Block block(64, 0.1f, 0.1f);
        app.processBlock(block.buffer, block.midi);
    }
    pump();
    EXPECT_EQ(recorder.count(App::Message::Tempo), 0);

    FixedPlayHead head;
    app.setPlayHead(&head);
    for (int k = 0; k < 5; ++k)
    {
        Block block(64, 0.1f, 0.1f);
        app.processBlock(block.buffer, block.midi);
    }
    pump();
    EXPECT_EQ(recorder.count(App::Message::Tempo), 1);
    EXPECT_FLOAT_EQ(app.looper.bpm, 100.0f);

    head.bpm = 90.0;
    for (int k = 0; k < 3; ++k)
    {
        Block block(64, 0.1f, 0.1f);
        app.processBlock(block.buffer, block.midi);
    }
    pump();
    EXPECT_EQ(recorder.count(App::Message::Tempo), 2);
    EXPECT_FLOAT_EQ(app.looper.bpm, 90.0f);
    app.setPlayHead(nullptr);
    app.detachListener(&recorder);
}

TEST(AudioApplication, PostedTempoCallsDoNotRunOnADestroyedApplication)
{
    FixedPlayHead head;
    {
        App app;
        app.prepareToPlay(48000.0, 64);
        app.setPlayHead(&head);
        Block block(64, 0.1f, 0.1f);
        app.processBlock(block.buffer, block.midi); // posts the hand-over
        app.setPlayHead(nullptr);
    }
    pump(); // the posted call finds the application gone (ASan reports any use after free)
    SUCCEED();
}

TEST(AudioApplication, MidiLearnSwallowsMidiWhileArmed)
{
    App app;
    app.prepareToPlay(48000.0, 64);
    int const level = App::Parameter::OutputLevel;
    float const before = app.getParameters()[level]->getValue();

    app.enableMidiLearn(Tavrel::MidiBinding::Type::Preset, level, 0.0f, 1.0f, Variant(), false, nullptr);
    ASSERT_TRUE(app.getMidiLearnHandler()->isLearning());
    Block learn(64, 0.1f, 0.1f);
    learn.midi.addEvent(juce::MidiMessage::controllerEvent(1, 20, 0), 0);
    learn.midi.addEvent(juce::MidiMessage::controllerEvent(1, 20, 127), 10);
    app.processBlock(learn.buffer, learn.midi);
    EXPECT_EQ(app.getParameters()[level]->getValue(), before) << "no MIDI is applied while learning";
    app.processPostedMidiCalls();
    EXPECT_FALSE(app.getMidiLearnHandler()->isLearning());

    // Learnt: the controller now drives the output level.
    Block play(64, 0.1f, 0.1f);
    play.midi.addEvent(juce::MidiMessage::controllerEvent(1, 20, 127), 0);
    app.processBlock(play.buffer, play.midi);
    EXPECT_NEAR(app.getParameters()[level]->getValue(), 1.0f, 1e-6f);
    EXPECT_GT(app.getOutputGain(), 15.0f);
}

TEST(AudioApplication, SessionValuesFromAStateChunkAreKeptInRange)
{
    juce::MemoryBlock state;
    {
        App source;
        source.setSessionMetadataValue(String(Session::GUIScalingFactor), Variant(50.0));
        source.setSessionMetadataValue(String(Session::InputLevel), Variant(4.0));
        source.getStateInformation(state);
    }
    App app;
    Recorder recorder;
    app.attachListener(&recorder);
    app.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(recorder.count(App::Message::StateProvided), 1);
    EXPECT_DOUBLE_EQ(app.getSessionMetadataValue(String(Session::GUIScalingFactor)).doubleValue(), 2.0);
    EXPECT_DOUBLE_EQ(app.getSessionMetadataValue(String(Session::InputLevel)).doubleValue(), 1.0);
    EXPECT_NEAR(app.getInputGain(), 7.96f, 0.01f);
    app.detachListener(&recorder);
}

int main(int argc, char** argv)
{
    // A private data home with an empty presets folder, set before the properties are first built.
    // Removed with everything in it once the tests have run.
    TavrelTest::ScratchFolder const folder("velmora-application-");
    dataHome() = !folder.path().empty() ? folder.path() : "/tmp";
    setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
    setenv("XDG_DATA_DIRS", (dataHome() + "/nowhere").c_str(), 1);
    return Sarvik::testing::runTestsWithJuce(argc, argv);
}

TEST(AudioApplication, StateGivenBackAfterARestoreIsTheRestoredState)
{
    // Session values within their ranges are kept as they are (an integer stays an integer).
    juce::MemoryBlock first;
    {
        App source;
        source.getStateInformation(first);
    }
    App app;
    app.setStateInformation(first.getData(), static_cast<int>(first.getSize()));
    juce::MemoryBlock second;
    app.getStateInformation(second);
    EXPECT_TRUE(second == first);
}

TEST(AudioApplication, LooperTempoFollowsThePresetUnlessTheTempoIsLocked)
{
    App app;
    Recorder recorder;
    app.attachListener(&recorder);
    String const bpmKey("Preset BPM");

    app.looper.bpm = 100.0f;
    app.looper.timeSignatureNumerator = 7;
    app.looper.timeSignatureDenominator = 8;
    app.actionListenerCallback(KobalAudioProcessor::Action::TempoChanged);
    EXPECT_DOUBLE_EQ(app.getMetadataValue(bpmKey).doubleValue(), 100.0);
    EXPECT_EQ(app.getSessionMetadataValue(String(Session::MetronomeSignature)).stringValue().toStdString(), "7/8");
    EXPECT_EQ(app.metronome.getBeatsPerBar(), 7);
    EXPECT_EQ(app.metronome.getBeatUnit(), 8);

    // Locked: the preset keeps its tempo, the change is still announced.
    app.setSessionMetadataValue(String(Session::TempoLocked), Variant(90.0));
    recorder.entries.clear();
    app.looper.bpm = 80.0f;
    app.looper.timeSignatureNumerator = 3;
    app.looper.timeSignatureDenominator = 4;
    app.actionListenerCallback(KobalAudioProcessor::Action::TempoChanged);
    EXPECT_DOUBLE_EQ(app.getMetadataValue(bpmKey).doubleValue(), 100.0);
    ASSERT_EQ(recorder.count(App::Message::MetadataChanged), 1);
    EXPECT_EQ(recorder.entries.back().key, "Preset BPM");
    EXPECT_EQ(app.getSessionMetadataValue(String(Session::MetronomeSignature)).stringValue().toStdString(), "3/4");
    auto const refused = app.setMetadataValue(bpmKey, Variant(120.0));
    EXPECT_EQ(refused.message.toStdString(), "Tempo locked");

    // A project whose file does not exist clears the stored path.
    app.looper.projectFile = juce::File("/nonexistent/project.kobal");
    app.actionListenerCallback(KobalAudioProcessor::Action::ProjectLoadEnded);
    EXPECT_EQ(app.getSessionMetadataValue(String(Session::LooperProjectFilePath)).stringValue().toStdString(), "");
    app.detachListener(&recorder);
}

TEST(AudioApplication, QuitIsRefusedWhileTheLooperProjectHasUnsavedEdits)
{
    juce::String const refusal =
        "Your Looper/Multitrack Recorder project has unsaved settings that will be lost if you "
        "don't save them.\n\nAre you sure you want to quit the application?";
    juce::TemporaryFile const folder;
    ASSERT_TRUE(folder.getFile().createDirectory());
    juce::File const song = folder.getFile().getChildFile("Song.kbp");

    App app;
    EXPECT_TRUE(app.canQuit().wasOk()); // a fresh, empty looper project
    auto audio = std::make_shared<juce::AudioBuffer<float>>(2, 500);
    audio->clear();
    ASSERT_TRUE(app.looper.tracks[0]->addAudioTake(AudioTake::make(0, audio, 0).release(), false));
    juce::Result const refused = app.canQuit();
    EXPECT_TRUE(refused.failed());
    EXPECT_EQ(refused.getErrorMessage(), refusal);
    EXPECT_EQ(app.looper.tracks[0]->getAudioTakes().size(), 1); // the check changes nothing

    // Saved: the project is the saved file, so it may quit, and the session remembers it.
    ASSERT_TRUE(app.looper.saveProject(song).wasOk());
    EXPECT_TRUE(app.canQuit().wasOk());
    app.actionListenerCallback(KobalAudioProcessor::Action::ProjectSaveEnded);
    EXPECT_EQ(app.getSessionMetadataValue(String(Session::LooperProjectFilePath)).stringValue().toJuceString(),
              song.getFullPathName());

    // Edited again after the save.
    app.looper.tracks[0]->setLevelNormalized(0.3f);
    EXPECT_EQ(app.canQuit().getErrorMessage(), refusal);
    folder.getFile().deleteRecursively();
}

TEST(AudioApplication, MidiSpecialTargetsPostTheirMessagesAndTapTempoNeedsTheStandaloneHolder)
{
    App app;
    Recorder recorder;
    app.attachListener(&recorder);
    using Id = Tavrel::MidiBinding::SpecialParameterId;
    auto special = [](int id) {
        return Tavrel::MidiBinding(Tavrel::MidiBinding::Type::Preset, id, Tavrel::MidiMessageType::ControlChange, 1,
                                   0.0f, 1.0f, Variant(), false);
    };
    app.onMidiMessageSpecialBinding(special(Id::TunerShowHide));
    app.onMidiMessageSpecialBinding(special(Id::MetronomeOnOff));
    EXPECT_EQ(recorder.count(App::Message::ToggleTunerView), 0) << "posted, not sent on the audio thread";
    pump();
    EXPECT_EQ(recorder.count(App::Message::ToggleTunerView), 1);
    EXPECT_EQ(recorder.count(App::Message::ToggleMetronome), 1);

    // In a plug-in host, taps change nothing.
    double const before = app.getMetadataValue(String("Preset BPM")).doubleValue();
    for (int k = 0; k < 4; ++k)
    {
        app.onMidiMessageSpecialBinding(special(Id::TapTempo));
        pump(10);
    }
    EXPECT_DOUBLE_EQ(app.getMetadataValue(String("Preset BPM")).doubleValue(), before);
    app.detachListener(&recorder);
}

TEST(AudioApplication, OneOutputRunsTheMonoPathWhateverTheRouting)
{
    App app;
    app.setMetadataValue(String("Routing"), Variant("STEREO"));
    // The plug-in takes no mono layout (it stays stereo in, stereo out); a block that brings only
    // one channel still runs the mono path.
    app.setPlayConfigDetails(1, 1, 48000.0, 64);
    EXPECT_EQ(app.getTotalNumInputChannels(), 2);
    EXPECT_EQ(app.getTotalNumOutputChannels(), 2);
    app.prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buffer(1, 64);
    for (int i = 0; i < 64; ++i)
        buffer.setSample(0, i, 0.3f * std::sin(0.05f * static_cast<float>(i)));
    juce::MidiBuffer midi;
    app.processBlock(buffer, midi);
    EXPECT_TRUE(allFinite(buffer));
    EXPECT_GT(app.inputMeterLeft.getMemory(), 0.0f);
    EXPECT_EQ(app.inputMeterRight.getMemory(), 0.0f) << "the mono path, not the stereo one";
    EXPECT_EQ(app.outputMeterRight.getMemory(), app.outputMeterLeft.getMemory());
}
