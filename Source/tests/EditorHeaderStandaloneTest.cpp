// The editor header's settings menu inside JUCE's stand-alone holder (run under xvfb-run -a): the
// "Audio/MIDI Settings" item with the red dot while the holder mutes the input, reaching the
// holder's functions through the window's stand-alone commands as the stand-alone program installs
// them. The process counts as a stand-alone program: an application factory is registered.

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
        std::string pattern = (std::filesystem::temp_directory_path() / "sarvik_editor_header_standalone_test_XXXXXX").string();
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

TEST(EditorHeaderStandalone, TheSettingsMenuOffersAudioSettingsWithADotWhileTheInputIsMuted)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "run under xvfb-run -a";
    auto const previousFactory = juce::JUCEApplicationBase::createInstance;
    juce::JUCEApplicationBase::createInstance = &noApplication;
    {
        juce::StandalonePluginHolder holder(nullptr, false);
        auto* app = dynamic_cast<SarvikAudioApplication*>(holder.processor.get());
        ASSERT_NE(app, nullptr);
        int dialogs = 0;
        auto& commands = SarvikAudioApplicationEditor::StandaloneCommands::get();
        commands.isInputMuted = [&holder] { return static_cast<bool>(holder.getMuteInputValue().getValue()); };
        commands.showAudioSettingsDialog = [&dialogs] { ++dialogs; };

        std::unique_ptr<juce::AudioProcessorEditor> window(app->createEditorIfNeeded());
        auto* editor = dynamic_cast<SarvikAudioApplicationEditor*>(window.get());
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->isInStandaloneHolder());

        for (bool const muted : {true, false})
        {
            holder.getMuteInputValue().setValue(muted);
            juce::PopupMenu const menu = editor->createSettingsMenu();
            juce::StringArray texts;
            juce::PopupMenu::Item const* settings = nullptr;
            for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            {
                texts.add(it.getItem().isSeparator ? juce::String("--") : it.getItem().text);
                if (it.getItem().text == "Audio/MIDI Settings")
                    settings = &it.getItem();
            }
            EXPECT_EQ(texts.joinIntoString("; "), "Audio/MIDI Settings; --; User Manual") << muted;
            ASSERT_NE(settings, nullptr);
            EXPECT_TRUE(settings->isEnabled);
            EXPECT_EQ(settings->image != nullptr, muted) << "the red dot shows while the input is muted";
            settings->action();
        }
        EXPECT_EQ(dialogs, 2);

        commands = {};
        app->editorBeingDeleted(editor);
        window.reset();
        holder.stopPlaying();
    }
    juce::JUCEApplicationBase::createInstance = previousFactory;
}
