// The stand-alone holder's functions as the editor reaches them (run under xvfb-run -a): inside
// the framework's stand-alone window the mute-input switch lights the settings button's alert
// dot on the next idle tick, and the audio settings dialog opens over it.

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/SarvikStandaloneApp.h"

#include "Source/tests/support/Snapshots.h"

#include <juce_audio_utils/juce_audio_utils.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "Source/SarvikStandaloneHolderAccess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new SarvikAudioApplication(); }

namespace
{
struct DataHome : ::testing::Environment
{
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sarvik_standalone_app_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        std::filesystem::path const resources = folder / "Velmora" / "Brevanti Lumo OD" / "Resources";
        std::filesystem::create_directories(resources);
        std::filesystem::copy_file(std::string(SARVIK_RESOURCE_ARCHIVE_DIR) + "/Brevanti Lumo OD.rsc",
                                   resources / "Brevanti Lumo OD.rsc", std::filesystem::copy_options::overwrite_existing);
        ::setenv("XDG_DATA_HOME", pattern.c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (pattern + "/none").c_str(), 1);
        ::setenv("HOME", pattern.c_str(), 1);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
};

::testing::Environment* const dataHome = ::testing::AddGlobalTestEnvironment(new DataHome);
::testing::Environment* const juceEnvironment = ::testing::AddGlobalTestEnvironment(new SarvikTestSupport::JuceEnvironment);

juce::JUCEApplicationBase* noApplication() { return nullptr; }

void pumpFor(int ms)
{
    auto const end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(ms);
    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
}
} // namespace

TEST(EditorStandaloneApp, TheHoldersMuteLightsTheSettingsAlertAndItsDialogOpens)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "run under xvfb-run -a";
    EXPECT_FALSE(SarvikUtils::StandaloneApp::isStandaloneProcess()) << "no application registered yet";
    EXPECT_FALSE(SarvikUtils::StandaloneApp::isInputMuted());

    auto const previousFactory = juce::JUCEApplicationBase::createInstance;
    juce::JUCEApplicationBase::createInstance = &noApplication;
    {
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
    juce::JUCEApplicationBase::createInstance = previousFactory;
    EXPECT_FALSE(SarvikUtils::StandaloneApp::isInputMuted());
}
