// Under test: SarvikModuleEditor and SarvikController.
// A model panel over the real controller and editor window (run under xvfb-run -a): a knob the
// user moves marks the current preset modified and writes the slot's host parameter; host
// automation of that parameter reaches both processors and shows on the knob at the next idle
// tick, without a message back; with the window gone the panel does nothing.
#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/SarvikController.h"
#include "Source/SarvikModuleEditor.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/Snapshots.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
using App = SarvikAudioApplication;

::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce("sarvik_module_editor_controller_");

using SarvikTestSupport::haveDisplay;

/** Counts message 7 of the application. */
struct Echoes : Tavrel::MessageListener
{
    void onMessage(Tavrel::MessageBroadcaster*, Tavrel::Message const& message) override
    {
        if (message.category == App::Message::getCategory() && message.type == App::Message::HostParameterChanged)
            ++count;
    }
    int count = 0;
};
} // namespace

TEST(ModuleEditorWithTheController, KnobsReachTheHostAndAutomationReachesTheKnobs)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run -a)";
    App app;
    app.prepareToPlay(48000.0, 256);
    std::unique_ptr<SarvikAudioApplicationEditor> window(
        dynamic_cast<SarvikAudioApplicationEditor*>(app.createEditorIfNeeded()));
    ASSERT_NE(window, nullptr);

    // Slot 0 holds the factory program's "Comp"; its parameter 1 is "Threshold".
    SarvikModule::Instance* comp = app.controller.getInstance(0);
    ASSERT_NE(comp, nullptr);
    SarvikModuleEditor* panel = SarvikModuleEditor::of(comp);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isLive()) << "the controller gave the panel the window";
    juce::Slider knob;
    knob.setRange(0.0, 1.0);
    panel->addControlAndBind(&knob, 1, true, false);
    panel->idle(true);

    Tavrel::Program& current = app.getProgramBanks().getDefaultProgramBank().getDefaultProgram();
    current.clearModified();
    int const host = App::Parameter::from(0, 1);

    // The user turns the knob.
    knob.setValue(0.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(comp->getProcessor(0)->getParameterValue(1), 0.25f);
    EXPECT_FLOAT_EQ(comp->getProcessor(1)->getParameterValue(1), 0.25f);
    EXPECT_FLOAT_EQ(app.getParameters()[host]->getValue(), 0.25f);
    EXPECT_TRUE(current.isModified());

    // The host automates the parameter: both processors follow, the knob shows it on the next
    // tick, and the panel sends nothing back (the host value stays what the host set).
    Echoes echoes;
    app.attachListener(&echoes);
    app.getParameters()[host]->setValueNotifyingHost(0.75f);
    EXPECT_EQ(echoes.count, 1);
    EXPECT_FLOAT_EQ(comp->getProcessor(0)->getParameterValue(1), 0.75f);
    EXPECT_FLOAT_EQ(comp->getProcessor(1)->getParameterValue(1), 0.75f);
    panel->idle(false);
    EXPECT_DOUBLE_EQ(knob.getValue(), 0.75);
    EXPECT_FLOAT_EQ(app.getParameters()[host]->getValue(), 0.75f);
    app.detachListener(&echoes);

    // With the window closed the panel has no master editor and ignores the knob.
    app.editorBeingDeleted(window.get());
    window.reset();
    EXPECT_FALSE(panel->isLive());
    knob.setValue(0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(comp->getProcessor(0)->getParameterValue(1), 0.75f);
    EXPECT_FLOAT_EQ(app.getParameters()[host]->getValue(), 0.75f);
    panel->idle(true);
    knob.setValue(0.0, juce::dontSendNotification);
}
