// Under test: SarvikAudioApplicationEditor and StandaloneApp.
// The stand-alone holder's functions as the editor reaches them (run under xvfb-run -a): inside
// the framework's stand-alone window the mute-input switch lights the settings button's alert
// dot on the next idle tick, and the audio settings dialog opens over it.

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/SarvikStandaloneApp.h"

#include "Source/tests/support/Snapshots.h"

#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/StandaloneHolder.h"

#include "Source/SarvikStandaloneHolderAccess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
// The data home with the archive, HOME inside it for the holder's settings file, then JUCE.
::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce(
    "sarvik_standalone_app_test_", SarvikTestSupport::DataHome::Archive::installed,
    SarvikTestSupport::DataHome::Home::inside);

using SarvikTestSupport::pumpFor;
} // namespace

TEST(EditorStandaloneApp, TheHoldersMuteLightsTheSettingsAlertAndItsDialogOpens)
{
    if (!SarvikTestSupport::haveDisplay())
        GTEST_SKIP() << "run under xvfb-run -a";
    EXPECT_FALSE(SarvikUtils::StandaloneApp::isStandaloneProcess()) << "no application registered yet";
    EXPECT_FALSE(SarvikUtils::StandaloneApp::isInputMuted());

    {
        SarvikTestSupport::StandaloneProcess const standalone;
        auto window = std::make_unique<juce::StandaloneFilterWindow>("Velmora", juce::Colours::black, nullptr, false);
        auto* holder = window->getPluginHolder();
        ASSERT_NE(holder, nullptr);
        auto* editor = dynamic_cast<SarvikAudioApplicationEditor*>(holder->processor->getActiveEditor());
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(SarvikUtils::StandaloneApp::isStandaloneProcess());

        holder->getMuteInputValue().setValue(true);
        editor->idle(true);
        EXPECT_TRUE(SarvikUtils::StandaloneApp::isInputMuted());
        EXPECT_TRUE(editor->getSettingsButton().isAlertVisible());
        EXPECT_EQ(editor->getSettingsButton().getAlertColor(), juce::Colour(0xFFFF0000));

        holder->getMuteInputValue().setValue(false);
        editor->idle(true);
        EXPECT_FALSE(SarvikUtils::StandaloneApp::isInputMuted());
        EXPECT_FALSE(editor->getSettingsButton().isAlertVisible());

        int const windows = juce::TopLevelWindow::getNumTopLevelWindows();
        SarvikUtils::StandaloneApp::showAudioSettingsDialog();
        pumpFor(50);
        EXPECT_EQ(juce::TopLevelWindow::getNumTopLevelWindows(), windows + 1) << "the settings dialog opened";
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpFor(50);
        holder->stopPlaying();
        window.reset();
    }
    EXPECT_FALSE(SarvikUtils::StandaloneApp::isInputMuted());
}
