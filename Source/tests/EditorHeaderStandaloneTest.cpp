// Under test: SarvikAudioApplicationEditor.
// The editor header's settings menu inside JUCE's stand-alone holder (run under xvfb-run -a): the
// "Audio/MIDI Settings" item with the red dot while the holder mutes the input, reaching the
// holder's functions through the window's stand-alone commands as the stand-alone program installs
// them. The process counts as a stand-alone program: an application factory is registered.

#include "Source/SarvikAudioApplicationEditor.h"

#include "Source/tests/support/Snapshots.h"

#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/StandaloneHolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
// The data home with the archive, HOME inside it for the holder's settings file, then JUCE.
::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce(
    "sarvik_editor_header_standalone_test_", SarvikTestSupport::DataHome::Archive::installed,
    SarvikTestSupport::DataHome::Home::inside);
} // namespace

TEST(EditorHeaderStandalone, TheSettingsMenuOffersAudioSettingsWithADotWhileTheInputIsMuted)
{
    if (!SarvikTestSupport::haveDisplay())
        GTEST_SKIP() << "run under xvfb-run -a";
    {
        SarvikTestSupport::StandaloneProcess const standalone;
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
}
