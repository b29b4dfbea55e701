// The tempo pop-up inside JUCE's stand-alone holder (run under xvfb-run -a): its tempo value
// follows the play head's tempo on each tick. The process counts as a stand-alone program while
// the test runs: an application factory is registered.

#include "Source/graphics/popups/TempoSettingsComponent.h"

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/Snapshots.h"
#include "Source/tests/support/StandaloneHolder.h"

#include <gtest/gtest.h>

namespace
{
// The data home with the archive, HOME inside it for the holder's settings file, then JUCE.
::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce(
    "sarvik_tempo_popup_standalone_test_", SarvikTestSupport::DataHome::Archive::installed,
    SarvikTestSupport::DataHome::Home::inside);
} // namespace

TEST(TempoPopupStandalone, TheTempoValueFollowsThePlayHeadsTempo)
{
    if (!SarvikTestSupport::haveDisplay())
        GTEST_SKIP() << "run under xvfb-run -a";
    {
        SarvikTestSupport::StandaloneProcess const standalone;
        juce::StandalonePluginHolder holder(nullptr, false);
        auto* app = dynamic_cast<SarvikAudioApplication*>(holder.processor.get());
        ASSERT_NE(app, nullptr);
        std::unique_ptr<juce::AudioProcessorEditor> window(app->createEditorIfNeeded());
        auto* editor = dynamic_cast<SarvikAudioApplicationEditor*>(window.get());
        ASSERT_NE(editor, nullptr);
        editor->addToDesktop(0);
        editor->setVisible(true);
        ASSERT_TRUE(editor->isInStandaloneHolder());
        auto& popup = editor->getTempoSettingsPopup();
        editor->buttonClicked(&editor->getMetronomeButton());
        ASSERT_TRUE(popup.isVisible());

        for (double const bpm : {133.0, 87.5})
        {
            (void)app->setMetadataValue(Tavrel::String(SarvikAudioApplication::Metadata::PresetBPM),
                                        Tavrel::Variant(bpm));
            auto const position = app->updateAndGetCurrentPositionInfo();
            ASSERT_TRUE(position.hasValue());
            ASSERT_TRUE(position->getBpm().hasValue());
            EXPECT_DOUBLE_EQ(*position->getBpm(), bpm) << "the holder's play head follows the preset tempo";
            editor->idle(true);
            EXPECT_EQ(popup.getTempoLabel().getText(), juce::String(bpm, 1));
            // Another text, which a tick without a new tempo leaves alone.
            popup.getTempoLabel().setText("x", juce::dontSendNotification);
            editor->idle(true);
            EXPECT_EQ(popup.getTempoLabel().getText(), "x") << "only a new tempo is written";
            (void)app->setMetadataValue(Tavrel::String(SarvikAudioApplication::Metadata::PresetBPM),
                                        Tavrel::Variant(bpm + 1.0));
            app->updateAndGetCurrentPositionInfo();
            editor->idle(true);
            EXPECT_EQ(popup.getTempoLabel().getText(), juce::String(bpm + 1.0, 1));
        }

        editor->removeFromDesktop();
        app->editorBeingDeleted(editor);
        window.reset();
        holder.stopPlaying();
    }
}
