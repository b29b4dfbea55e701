// Under test: SarvikPresetManager.
// The preset manager changes the live banks on the message thread (a new bank becomes current, a
// bank is deleted, the current preset is reverted) while the audio thread runs blocks and writes
// the current program with the host's automation. Under ThreadSanitizer this shows any access
// to the banks that the bridge's lock of the banks does not order; afterwards the banks and the
// last automated value are as expected.

#include "Source/PluginProperties.h"
#include "Source/SarvikAudioApplication.h"
#include "Source/SarvikPresetManager.h"
#include "Source/tests/support/EditorTestSupport.h"
#include "tavrel_audio/host/AudioThreadMark.h"
#include "tavrel_core/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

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
} // namespace

TEST(PresetManagerBanksConcurrent, BankChangesOnTheMessageThreadNeverRaceTheAudioThread)
{
    App app;
    app.prepareToPlay(48000.0, 128);
    SarvikPresetManager manager(app, app.getProgramBankPersistenceManager(),
                                app.getProgramBackwardCompatibilityHandler(), std::make_unique<FirstButton>());
    auto& banks = app.getProgramBanks();
    int const banksBefore = banks.size();

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 128);
        juce::MidiBuffer midi;
        int i = 0;
        while (!stop.load())
        {
            buffer.clear();
            // As the plug-in wrapper calls: inside the callback lock, not while suspended; the
            // host's automation is delivered with the block.
            juce::ScopedLock const callback(app.getCallbackLock());
            Tavrel::AudioThreadMark const processing;
            app.parameterValueChanged(automated, static_cast<float>(i++ % 50) / 100.0f);
            if (!app.isSuspended())
                app.processBlock(buffer, midi);
        }
        Tavrel::AudioThreadMark const processing;
        app.parameterValueChanged(automated, 0.625f);
    });

    for (int round = 0; round < 12; ++round)
    {
        juce::String const name = "Extra " + juce::String(round);
        manager.addBank(name, "First", {});
        int const added = banks.getProgramBankIndex(Tavrel::String(name));
        ASSERT_GE(added, 0) << name;
        EXPECT_EQ(banks.getDefaultProgramBankIndex(), added) << "the new bank is current";
        manager.revertCurrentPreset();
        EXPECT_TRUE(manager.removeBankUnchecked(added));
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    stop.store(true);
    audio.join();
    app.releaseResources();

    EXPECT_EQ(banks.size(), banksBefore);
    EXPECT_FLOAT_EQ(banks.getDefaultProgramBank().getDefaultProgram().getParameterValue(automated), 0.625f);
}

int main(int argc, char** argv)
{
    // Removed with everything in it once the tests have run.
    TavrelTest::ScratchFolder const folder("velmora-manager-banks-");
    dataHome() = !folder.path().empty() ? folder.path() : "/tmp";
    setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
    setenv("XDG_DATA_DIRS", (dataHome() + "/nowhere").c_str(), 1);
    return Sarvik::testing::runTestsWithJuce(argc, argv);
}
