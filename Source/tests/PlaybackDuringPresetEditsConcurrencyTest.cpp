// Under test: SarvikPresetManager and SarvikAudioApplication.
// A host that saves the plug-in's state while it plays, with the user editing presets meanwhile:
// every block of a sine played through the rig must come out rendered. A block the audio thread
// gave up on comes out silent (all zeros), one it rendered from stale buffers repeats the one
// before. The state is saved on a host thread of its own, the presets are saved, reverted and
// rewritten from scratch on the message thread, and the audio thread delivers the host's
// automation with each block. In a second run the message thread switches presets, moves modules,
// resets them and applies programs to them while host threads save the state, automate the
// modules and switch presets too. A third run renders blocks back to back, as an offline render
// does, while states are saved. Under ThreadSanitizer this also shows any access to the current
// program that the bridge's lock does not order.

#include "Source/PluginProperties.h"
#include "Source/SarvikAudioApplication.h"
#include "Source/SarvikPresetManager.h"
#include "Source/tests/support/EditorTestSupport.h"
#include "tavrel_audio/host/AudioThreadMark.h"
#include "tavrel_core/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using App = SarvikAudioApplication;

std::string& dataHome()
{
    static std::string folder;
    return folder;
}

/** Every question answered with the first button; none is asked on these paths. */
struct FirstButton : SarvikPresetManager::Dialogs
{
    EditorWatch watchEditor() override
    {
        return [] { return true; };
    }
    void showMessageBox(Icon, juce::String const&, juce::String const&, juce::String const&, Answer a) override
    {
        a(1);
    }
    void showOkCancelBox(Icon, juce::String const&, juce::String const&, juce::String const&, juce::String const&,
                         Answer a) override
    {
        a(1);
    }
    void showYesNoCancelBox(Icon, juce::String const&, juce::String const&, juce::String const&, juce::String const&,
                            juce::String const&, Answer a) override
    {
        a(1);
    }
    void showOkCancelBoxWithCustomComponent(Icon, juce::String const&, juce::String const&, juce::String const&,
                                            juce::String const&,
                                            std::unique_ptr<AlertHelper::CustomComponentsContainer>, Answer a) override
    {
        a(1);
    }
};

/** A host parameter the chain does not rebuild anything for. */
constexpr int automated = App::Parameter::NoiseGateThreshold;
constexpr int blockSize = 128;

/** What the audio thread saw: blocks played after the warm-up, and how many of them came out
    silent or equal to the block before. */
struct BlockCounts
{
    std::atomic<int> played{0};
    std::atomic<int> silent{0};
    std::atomic<int> repeated{0};
};

/** Plays a 441 Hz sine (its period does not divide the block) through the application until
    `stop`, as the plug-in wrapper calls: inside the callback lock, with the host's automation
    delivered with the block, and a block rendered as silence while processing is suspended. */
void play(App& app, std::atomic<bool> const& stop, std::atomic<int>& blocksSoFar, BlockCounts& counts,
          bool backToBack = false)
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    std::vector<float> previous(static_cast<size_t>(blockSize), 0.0f);
    juce::MidiBuffer midi;
    double phase = 0.0;
    double const step = 2.0 * juce::MathConstants<double>::pi * 441.0 / 48000.0;
    int block = 0;
    while (!stop.load())
    {
        for (int i = 0; i < blockSize; ++i)
        {
            auto const x = static_cast<float>(0.5 * std::sin(phase));
            phase += step;
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, x);
        }
        {
            juce::ScopedLock const callback(app.getCallbackLock());
            Tavrel::AudioThreadMark const processing;
            app.parameterValueChanged(automated, static_cast<float>(block % 50) / 1000.0f);
            if (app.isSuspended())
                buffer.clear();
            else
                app.processBlock(buffer, midi);
        }
        float const* const out = buffer.getReadPointer(0);
        // The rig settles over its first blocks (gate, smoothing, oversampler latency).
        if (++block > 64)
        {
            bool silent = true;
            for (int i = 0; i < blockSize && silent; ++i)
                silent = out[i] == 0.0f;
            ++counts.played;
            if (silent)
                ++counts.silent;
            else if (std::memcmp(out, previous.data(), sizeof(float) * blockSize) == 0)
                ++counts.repeated;
        }
        std::memcpy(previous.data(), out, sizeof(float) * blockSize);
        blocksSoFar.store(block);
        // A real-time host's audio thread waits for its device between blocks; an offline render
        // runs them back to back.
        if (!backToBack)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}
} // namespace

TEST(PlaybackDuringPresetEdits, NoBlockIsSilencedOrRepeatedWhileStateIsSavedAndPresetsAreEdited)
{
    App app;
    app.prepareToPlay(48000.0, blockSize);
    SarvikPresetManager manager(app, app.getProgramBankPersistenceManager(),
                                app.getProgramBackwardCompatibilityHandler(), std::make_unique<FirstButton>());
    auto& banks = app.getProgramBanks();
    int const bank = banks.getDefaultProgramBankIndex();
    ASSERT_GE(bank, 0);
    ASSERT_FALSE(banks[bank].isReadOnly());

    std::atomic<bool> stop{false};
    std::atomic<int> blocksSoFar{0};
    BlockCounts counts;
    std::thread audio([&] { play(app, stop, blocksSoFar, counts); });

    std::atomic<int> statesSaved{0};
    std::thread host([&] {
        while (!stop.load())
        {
            juce::MemoryBlock state;
            app.getStateInformation(state);
            if (state.getSize() > 0)
                ++statesSaved;
        }
    });

    Tavrel::Result outcome(true, "OK", 0);
    juce::File const bankFile = app.getProgramBankFile(banks[bank].getName(), outcome).toJuceFile();
    ASSERT_TRUE(outcome.wasOk());
    int rounds = 0;
    while (rounds < 40 || blocksSoFar.load() < 2000 || statesSaved.load() < 20)
    {
        // The bank's file goes every other round: the next save writes the whole bank first.
        if (rounds % 2 == 0)
            bankFile.deleteFile();
        app.getParameters()[automated]->setValueNotifyingHost(static_cast<float>(rounds % 7) / 10.0f);
        manager.saveCurrentPreset();
        manager.revertCurrentPreset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        ++rounds;
        ASSERT_LT(rounds, 20000) << "the audio and host threads make no progress";
    }
    stop.store(true);
    audio.join();
    host.join();
    app.releaseResources();

    EXPECT_GT(counts.played.load(), 1000);
    EXPECT_EQ(counts.silent.load(), 0) << "of " << counts.played.load() << " blocks, over " << rounds
                                       << " rounds of edits and " << statesSaved.load() << " saved states";
    EXPECT_EQ(counts.repeated.load(), 0) << "of " << counts.played.load() << " blocks";
    EXPECT_TRUE(bankFile.existsAsFile()) << "the last save wrote the bank";
}

TEST(PlaybackDuringPresetEdits, NoBlockIsSilencedOrRepeatedWhileModulesAreMovedResetAndPresetsSwitched)
{
    App app;
    app.prepareToPlay(48000.0, blockSize);
    auto& banks = app.getProgramBanks();
    int const bank = banks.getDefaultProgramBankIndex();
    ASSERT_GE(bank, 0);
    {
        // A second preset with other modules in the first slots and one more effect.
        Tavrel::juce_ext::AudioApplication::ScopedProgramBanksLock const held(app);
        Tavrel::Program other = banks[bank].getDefaultProgram();
        Tavrel::Variant const king = other.getMetadataValue(Tavrel::String("Stompbox 3"));
        Tavrel::Variant const comp = other.getMetadataValue(Tavrel::String("Stompbox 1"));
        other.setName(Tavrel::String("Other modules"));
        other.setMetadataValue(Tavrel::String("Stompbox 1"), king);
        other.setMetadataValue(Tavrel::String("Stompbox 3"), comp);
        other.setMetadataValue(Tavrel::String("Effect 2"), comp);
        banks[bank].addProgram(other, false);
    }
    int const presets = banks[bank].size();
    ASSERT_GE(presets, 2);

    std::atomic<bool> stop{false};
    std::atomic<int> blocksSoFar{0};
    BlockCounts counts;
    std::thread audio([&] { play(app, stop, blocksSoFar, counts); });

    std::atomic<int> statesSaved{0};
    std::thread saver([&] {
        while (!stop.load())
        {
            juce::MemoryBlock state;
            app.getStateInformation(state);
            if (state.getSize() > 0)
                ++statesSaved;
        }
    });
    // A host thread automating the modules of the first slots and switching presets itself now
    // and then, as hosts that set parameters from threads of their own do.
    std::atomic<int> hostRounds{0};
    std::thread host([&] {
        int n = 0;
        while (!stop.load())
        {
            {
                auto const guard = app.lockParameterSetters();
                for (int slot : {0, 1, 8})
                    app.getParameters()[App::Parameter::from(slot, 0)]->setValueNotifyingHost(
                        static_cast<float>(n % 20) / 40.0f + 0.25f);
            }
            if (++n % 50 == 0)
                app.setCurrentProgram((n / 50) % presets);
            ++hostRounds;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    auto occupied = [&] {
        std::vector<int> found;
        auto const guard = app.lockParameterSetters();
        for (int slot = 0; slot < Sarvik::Slot::count; ++slot)
            if (slot != Sarvik::Slot::Cabinet && app.controller.getInstance(slot) != nullptr)
                found.push_back(slot);
        return found;
    };

    int rounds = 0;
    int edits = 0;
    while (rounds < 20 || blocksSoFar.load() < 2000 || statesSaved.load() < 10 || hostRounds.load() < 100)
    {
        app.setCurrentProgram(rounds % presets);
        std::vector<int> const slots = occupied();
        for (int const slot : slots)
        {
            // A move into the next slot and back, in the same section of the chain.
            int const next = slot + 1;
            if (next < Sarvik::Slot::count && next != Sarvik::Slot::Amplifier && next != Sarvik::Slot::Cabinet
                && slot != Sarvik::Slot::Amplifier
                && (slot < Sarvik::Slot::Amplifier) == (next < Sarvik::Slot::Amplifier))
            {
                app.controller.moveModule(slot, next);
                app.controller.moveModule(next, slot);
                edits += 2;
            }
            app.controller.resetModuleProgramToDefault(slot);
            // The module's own program again, with its first value moved: applied in place.
            std::unique_ptr<Tavrel::Program> program;
            Sarvik::Model::Value model{};
            {
                auto const guard = app.lockParameterSetters();
                if (SarvikController::Instance* const instance = app.controller.getInstance(slot))
                {
                    program = std::make_unique<Tavrel::Program>(instance->getProcessor(0)->getProgram());
                    model = Sarvik::Model::fromId(instance->getModel());
                }
            }
            if (program != nullptr)
            {
                if (program->getNumParameters() > 0)
                    program->setParameterValue(0, static_cast<float>(rounds % 5) / 5.0f);
                EXPECT_NE(app.controller.insertModule(model, slot, program.get()), nullptr);
            }
            edits += 2;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        ++rounds;
        ASSERT_LT(rounds, 20000) << "the audio and host threads make no progress";
    }
    stop.store(true);
    audio.join();
    saver.join();
    host.join();
    app.releaseResources();

    EXPECT_GT(edits, 100);
    EXPECT_GT(counts.played.load(), 1000);
    EXPECT_EQ(counts.silent.load(), 0) << "of " << counts.played.load() << " blocks, over " << rounds << " rounds of "
                                       << edits << " module edits";
    EXPECT_EQ(counts.repeated.load(), 0) << "of " << counts.played.load() << " blocks";
}

TEST(PlaybackDuringPresetEdits, StateSavesCompleteWhileTheRigRendersBlocksBackToBack)
{
    // An offline render: blocks without a pause on the audio thread, states saved in a loop on a
    // host thread. Every save gets through within a bounded number of blocks (counted), and no
    // block comes out silent or repeated for it.
    App app;
    app.prepareToPlay(48000.0, blockSize);
    constexpr int saves = 10;
    constexpr int blocksAllowedPerSave = 2000;

    std::atomic<bool> stop{false};
    std::atomic<int> blocksSoFar{0};
    BlockCounts counts;
    std::thread audio([&] { play(app, stop, blocksSoFar, counts, true); });

    std::atomic<int> statesSaved{0};
    std::atomic<int> emptyStates{0};
    std::thread host([&] {
        for (int n = 0; n < saves; ++n)
        {
            juce::MemoryBlock state;
            app.getStateInformation(state);
            if (state.getSize() == 0)
                ++emptyStates;
            ++statesSaved;
        }
    });
    // The render goes on until the saves are done or far longer than they need.
    while (statesSaved.load() < saves && blocksSoFar.load() < saves * blocksAllowedPerSave)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    int const savedWhileRendering = statesSaved.load();
    int const rendered = blocksSoFar.load();
    stop.store(true);
    audio.join();
    host.join();
    app.releaseResources();

    EXPECT_EQ(savedWhileRendering, saves) << "over " << rendered << " blocks";
    EXPECT_EQ(emptyStates.load(), 0);
    EXPECT_EQ(counts.silent.load(), 0) << "of " << counts.played.load() << " blocks";
    EXPECT_EQ(counts.repeated.load(), 0) << "of " << counts.played.load() << " blocks";
}

TEST(PlaybackDuringPresetEdits, AutomationDeliveredWhileTheProgramsAreHeldReachesTheProgram)
{
    // A block that runs while the message thread holds the programs still renders, and the
    // value the host delivered with it waits for the holder instead of being lost.
    App app;
    app.prepareToPlay(48000.0, blockSize);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    int k = 0;
    auto fill = [&] {
        for (int i = 0; i < blockSize; ++i, ++k)
        {
            buffer.setSample(0, i, 0.5f * std::sin(0.0577f * static_cast<float>(k % 48000)));
            buffer.setSample(1, i, buffer.getSample(0, i));
        }
    };
    std::thread([&] {
        Tavrel::AudioThreadMark const processing;
        for (int b = 0; b < 64; ++b)
        {
            fill();
            app.processBlock(buffer, midi);
        }
    }).join();
    float peak = 0.0f;
    {
        Tavrel::juce_ext::AudioApplication::ScopedProgramBanksLock const held(app);
        std::thread([&] {
            fill();
            Tavrel::AudioThreadMark const processing;
            app.parameterValueChanged(automated, 0.375f);
            app.processBlock(buffer, midi);
            peak = buffer.getMagnitude(0, 0, blockSize);
        }).join();
    }
    EXPECT_GT(peak, 0.0f) << "the block came out silent";
    EXPECT_FLOAT_EQ(app.getProgramBanks().getDefaultProgramBank().getDefaultProgram().getParameterValue(automated),
                    0.375f);
    app.releaseResources();
}

int main(int argc, char** argv)
{
    // Removed with everything in it once the tests have run.
    TavrelTest::ScratchFolder const folder("velmora-playback-edits-");
    dataHome() = !folder.path().empty() ? folder.path() : "/tmp";
    setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
    setenv("XDG_DATA_DIRS", (dataHome() + "/nowhere").c_str(), 1);
    return Sarvik::testing::runTestsWithJuce(argc, argv);
}
