// The editor window inside JUCE's stand-alone holder (run under xvfb-run -a): the holder makes the
// plug-in as the stand-alone program does, the application installs its stand-alone play head, and
// the window shows the tempo read-out and the TAP button from the start. The process counts as a
// stand-alone program the way JUCE tells one: an application factory is registered.

#include "Source/SarvikAudioApplicationEditor.h"

#include "Source/tests/support/Snapshots.h"

#include <juce_audio_utils/juce_audio_utils.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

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
        std::string pattern = (std::filesystem::temp_directory_path() / "sarvik_editor_standalone_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        std::filesystem::path const resources = folder / "Velmora" / "Brevanti Lumo OD" / "Resources";
        std::filesystem::create_directories(resources);
        std::filesystem::copy_file(std::string(SARVIK_RESOURCE_ARCHIVE_DIR) + "/Brevanti Lumo OD.rsc",
                                   resources / "Brevanti Lumo OD.rsc", std::filesystem::copy_options::overwrite_existing);
        ::setenv("XDG_DATA_HOME", pattern.c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (pattern + "/none").c_str(), 1);
        ::setenv("HOME", pattern.c_str(), 1); // the holder's settings file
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
} // namespace

TEST(EditorWindowStandalone, TheHolderShowsTheTempoReadOutAndTapFromTheStart)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "run under xvfb-run -a";
    auto const previousFactory = juce::JUCEApplicationBase::createInstance;
    juce::JUCEApplicationBase::createInstance = &noApplication;
    {
        juce::StandalonePluginHolder holder(nullptr, false);
        auto* app = dynamic_cast<SarvikAudioApplication*>(holder.processor.get());
        ASSERT_NE(app, nullptr);
        EXPECT_TRUE(app->isRunningStandalone());
        ASSERT_NE(app->getPlayHead(), nullptr);

        std::unique_ptr<juce::AudioProcessorEditor> window(app->createEditorIfNeeded());
        auto* editor = dynamic_cast<SarvikAudioApplicationEditor*>(window.get());
        ASSERT_NE(editor, nullptr);
        editor->addToDesktop(0);
        editor->setVisible(true);
        EXPECT_TRUE(editor->isInStandaloneHolder());
        EXPECT_TRUE(editor->getTapButton().isVisible());
        EXPECT_TRUE(editor->getTempoLabel().isVisible());
        EXPECT_EQ(editor->getTapButton().getButtonText(), "TAP");
        EXPECT_EQ(editor->getTapButton().getTitle(), "Tap Global Tempo");
        EXPECT_TRUE(SarvikTestSupport::writeSnapshot("EditorWindow", "standalone_holder", SarvikTestSupport::render(*editor)));
        editor->removeFromDesktop();
        app->editorBeingDeleted(editor);
        window.reset();
        holder.stopPlaying();
    }
    juce::JUCEApplicationBase::createInstance = previousFactory;
}
