// Under test: SarvikAudioApplicationEditor.
// The editor window inside JUCE's stand-alone holder (run under xvfb-run -a): the holder makes the
// plug-in as the stand-alone program does, the application installs its stand-alone play head, and
// the window shows the tempo read-out and the TAP button from the start. The process counts as a
// stand-alone program the way JUCE tells one: an application factory is registered.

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
    "sarvik_editor_standalone_test_", SarvikTestSupport::DataHome::Archive::installed,
    SarvikTestSupport::DataHome::Home::inside);
} // namespace

TEST(EditorWindowStandalone, TheHolderShowsTheTempoReadOutAndTapFromTheStart)
{
    if (!SarvikTestSupport::haveDisplay())
        GTEST_SKIP() << "run under xvfb-run -a";
    {
        SarvikTestSupport::StandaloneProcess const standalone;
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
        EXPECT_TRUE(
            SarvikTestSupport::writeSnapshot("EditorWindow", "standalone_holder", SarvikTestSupport::render(*editor)));
        editor->removeFromDesktop();
        app->editorBeingDeleted(editor);
        window.reset();
        holder.stopPlaying();
    }
}
