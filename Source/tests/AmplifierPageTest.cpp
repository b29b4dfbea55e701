// The amplifier page over the real application and its editor window (run under xvfb-run -a):
// the settings menu and its enabled states, copy and paste through the process-wide clipboard
// (also between two plug-in instances of the process), save as default and its failure, reset,
// the re-embedded panel, the hidden model button and its selector, and review snapshots.
#include "Source/PluginProperties.h"
#include "Source/graphics/AmplifierComponent.h"
#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/graphics/modules/amplifiers/BrevantiLumoOverdriveComponent.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/Snapshots.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using App = SarvikAudioApplication;
using Editor = SarvikAudioApplicationEditor;
using Page = AmplifierComponent;
using Panel = BrevantiLumoOverdriveComponent;

::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce(
    "sarvik_amplifier_page_test_", SarvikTestSupport::DataHome::Archive::withModels);

// Numbers passed to host() and moduleValue() below, such as 4 or 10, are module parameter indices
// inside this slot, not positions in the host's flat parameter list.
constexpr int ampSlot = Sarvik::Slot::Amplifier;

// Keeps two process-wide things from leaking between tests: the alert responder, which turns boxes
// into recorded strings, and the amplifier clipboard, which is emptied on both sides of a test.
class AmplifierPageTest : public SarvikTestSupport::WindowTest
{
protected:
    void SetUp() override
    {
        SarvikTestSupport::WindowTest::SetUp();
        // A skip inside the base SetUp returns from that function alone, so the state has to be
        // asked for here before going on. TearDown still runs after a skip, which is why it can't
        // rely on the lines below having run.
        if (IsSkipped())
            return;
        boxes.clear();
        // Answers each box with 0 at once and stores it as "title: message". The tests therefore
        // look for the prefix "Error: " to check the title and search the rest for the message.
        AlertHelper::setTestResponder([this](AlertHelper::Box& box) {
            boxes.push_back(box.title + ": " + box.message);
            return 0;
        });
        // A program left in the clipboard would enable Paste from the start and break the cases
        // that expect it off.
        Clipboard::ampClipboard.reset();
    }
    void TearDown() override
    {
        // The responder captured this fixture, so it must be gone before the fixture is destroyed.
        AlertHelper::setTestResponder({});
        Clipboard::ampClipboard.reset();
    }
    std::vector<juce::String> boxes;
};

/** The application with its window on the desktop, showing the amplifier page at 1600 × 900. */
struct AmpRig : SarvikTestSupport::EditorRig
{
    // Audio is prepared before the window opens. The size is set last, because the pixel positions
    // in the tests hold for a 1600 × 900 window; the pumping then lets pending messages run.
    AmpRig()
    {
        app->prepareToPlay(48000.0, 256);
        open();
        editor->setActiveView(Editor::View::Amp);
        editor->setSize(1600, 900);
        SarvikTestSupport::pumpFor(30);
    }
    Page& page() { return editor->getAmplifierView(); }
    // Null while the slot is empty. Helpers that go through it, such as moduleValue(), need a
    // filled slot.
    SarvikModule::Instance* instance() const { return app->controller.getInstance(ampSlot); }
    SarvikModuleEditor* slotPanel() const { return SarvikModuleEditor::of(instance()); }
    // Translates slot and module index into the host's parameter, so a test can set values the way
    // host automation does, normalised from 0 to 1.
    juce::AudioProcessorParameter& host(int index)
    {
        return *app->getParameters()[App::Parameter::from(ampSlot, index)];
    }
    // Reads the value held by the module itself, which can differ from what a control shows until
    // the editor's next tick.
    float moduleValue(int index) const { return instance()->getProcessor(0)->getParameterValue(index); }
    juce::String menu() { return SarvikTestSupport::describe(page().getSettingsMenu()); }
    /** Runs the menu item with that text; false when it is missing or disabled. */
    bool choose(juce::String const& text)
    {
        // Looks the item up anew on each call, so the enabled state is that of the menu at this
        // moment. The action is called directly and no popup opens.
        auto const* item = SarvikTestSupport::findItem(page().getSettingsMenu(), text);
        if (item == nullptr || !item->isEnabled || !item->action)
            return false;
        item->action();
        return true;
    }
};

// The text describe() gives for a menu with an empty slot and an empty clipboard. "--" stands for
// the separator, and the order of the items counts too.
juce::String const allOff = "Copy Model & Settings [off]; Paste Model & Settings [off]; --; Save settings as default "
                            "[off]; Reset settings to default [off]";
} // namespace

// The cases share one rig and run in order, each starting from the state the previous one left:
// fill the clipboard, empty the slot, then empty the clipboard. Reordering them changes what they
// test.
TEST_F(AmplifierPageTest, MenuItemsAndTheirEnabledStatesFollowTheSlotAndTheClipboard)
{
    AmpRig rig;
    struct Case
    {
        char const* what;
        std::function<void(AmpRig&)> act;
        // Copy, save and reset depend on the slot alone and paste on the clipboard alone, so two
        // flags describe all four items.
        bool slotFilled, pasteEnabled;
    };
    // The copy case asks for no refresh, so it also shows that copying enables Paste on its own
    // page immediately. The two later cases change state behind the page's back and must refresh
    // it.
    std::vector<Case> const cases{
        {"filled slot, never-filled clipboard", [](AmpRig&) {}, true, false},
        {"after a copy", [](AmpRig& r) { ASSERT_TRUE(r.choose(Page::copyText)); }, true, true},
        {"empty slot, filled clipboard",
         [](AmpRig& r) {
             r.app->controller.removeModule(ampSlot);
             r.page().refreshAllViews();
         },
         false, true},
        {"empty slot, emptied clipboard",
         [](AmpRig& r) {
             Clipboard::ampClipboard.reset();
             r.page().refreshAllViews();
         },
         false, false},
    };
    for (Case const& c : cases)
    {
        // A failed ASSERT inside a case's lambda leaves just the lambda; the checks below still
        // run for that case.
        c.act(rig);
        auto const* copy = SarvikTestSupport::findItem(rig.page().getSettingsMenu(), Page::copyText);
        auto const* paste = SarvikTestSupport::findItem(rig.page().getSettingsMenu(), Page::pasteText);
        auto const* save = SarvikTestSupport::findItem(rig.page().getSettingsMenu(), Page::saveDefaultText);
        auto const* reset = SarvikTestSupport::findItem(rig.page().getSettingsMenu(), Page::resetText);
        // The pointers are dereferenced below, so a missing item has to end the test here, with
        // the whole menu in the message.
        ASSERT_TRUE(copy && paste && save && reset) << c.what << ": " << rig.menu();
        EXPECT_EQ(copy->isEnabled, c.slotFilled) << c.what;
        EXPECT_EQ(paste->isEnabled, c.pasteEnabled) << c.what;
        EXPECT_EQ(save->isEnabled, c.slotFilled) << c.what;
        EXPECT_EQ(reset->isEnabled, c.slotFilled) << c.what;
        EXPECT_FALSE(copy->isTicked || paste->isTicked || save->isTicked || reset->isTicked) << c.what;
        EXPECT_EQ(rig.page().getEmbeddedPanel() != nullptr, c.slotFilled) << c.what;
        // The button's text is compared after an editor tick, while the menu and the embedded
        // panel are checked before it.
        rig.editor->idle(true);
        EXPECT_EQ(rig.page().getModelButton().getButtonText(),
                  c.slotFilled ? rig.instance()->getProcessor(0)->getName().toJuceString() : juce::String("Select..."))
            << c.what;
    }
    EXPECT_EQ(rig.menu(), allOff) << "four disabled items and one separator, in order";
}

// Parameters 4 and 6 are set to 0.8 and 1.0, copied, and must come back after each paste. The same
// clipboard content serves both cases, so pasting must not use it up.
TEST_F(AmplifierPageTest, CopyThenPastePlacesTheCopiedSettingsAndEmbedsThePanelAtOnce)
{
    AmpRig rig;
    rig.host(4).setValueNotifyingHost(0.8f);
    rig.host(6).setValueNotifyingHost(1.0f);
    ASSERT_TRUE(rig.choose(Page::copyText));
    Tavrel::Program const* copied = Clipboard::ampClipboard.get();
    ASSERT_NE(copied, nullptr);
    // Copies while the clipboard is already filled. What is checked is that a program is there
    // afterwards, not that its address differs.
    ASSERT_TRUE(rig.choose(Page::copyText));
    EXPECT_NE(Clipboard::ampClipboard.get(), nullptr) << "a second copy replaces the first";

    struct Case
    {
        char const* what;
        std::function<void(AmpRig&)> before;
    };
    // In the first case parameter 4 is moved to 0.1, so reading 0.8 afterwards proves the paste
    // wrote it. In the second there is no module left, so the paste has to create one as well.
    std::vector<Case> const cases{
        {"over the same amplifier with other settings", [](AmpRig& r) { r.host(4).setValueNotifyingHost(0.1f); }},
        {"into the emptied slot",
         [](AmpRig& r) {
             r.app->controller.removeModule(ampSlot);
             r.page().refreshAllViews();
             ASSERT_EQ(r.page().getEmbeddedPanel(), nullptr);
         }},
    };
    for (Case const& c : cases)
    {
        c.before(rig);
        ASSERT_TRUE(rig.choose(Page::pasteText)) << c.what;
        ASSERT_NE(rig.instance(), nullptr) << c.what;
        EXPECT_FLOAT_EQ(rig.moduleValue(4), 0.8f) << c.what;
        EXPECT_FLOAT_EQ(rig.moduleValue(6), 1.0f) << c.what;
        // No refresh and no tick lie between the paste and this check: the page must already hold
        // the panel of the instance now in the slot, and be its parent.
        EXPECT_EQ(rig.page().getEmbeddedPanel(), rig.slotPanel()) << c.what << ": embedded at once";
        EXPECT_EQ(rig.slotPanel()->getParentComponent(), &rig.page()) << c.what;
        EXPECT_TRUE(boxes.empty()) << c.what;
    }
}

TEST_F(AmplifierPageTest, APasteTheControllerRefusesIsShownAndTheSlotKeepsItsModule)
{
    AmpRig rig;
    // Kept for comparing addresses: a refused paste must leave this very instance, not an equal
    // new one.
    SarvikModule::Instance* const before = rig.instance();
    ASSERT_NE(before, nullptr);
    // Puts a program for an unknown model straight into the clipboard. As this bypasses the page's
    // copy action, the refresh below is needed before Paste is enabled.
    Clipboard::ampClipboard.reset(new Tavrel::Program("Copied", 21, "No Such Amplifier", ""));
    rig.page().refreshAllViews();
    // True means the item was enabled and its action ran. The refusal itself shows up as the one
    // recorded box.
    ASSERT_TRUE(rig.choose(Page::pasteText));
    EXPECT_EQ(rig.instance(), before);
    EXPECT_EQ(rig.page().getEmbeddedPanel(), rig.slotPanel());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].startsWith("Error: ")) << boxes[0];
    EXPECT_TRUE(boxes[0].contains("No Such Amplifier")) << boxes[0];
}

// Both rigs live in one process and share the clipboard, but each page keeps its own menu state
// until it refreshes.
TEST_F(AmplifierPageTest, ACopyIsOfferedInAnotherInstanceOfTheProcessFromItsNextRefresh)
{
    AmpRig first;
    AmpRig second;
    ASSERT_NE(&first.page(), &second.page());
    // Different starting values, 0.9 and 0.3, make it visible that the paste carried the first
    // instance's setting over.
    first.host(5).setValueNotifyingHost(0.9f);
    second.host(5).setValueNotifyingHost(0.3f);
    EXPECT_FALSE(second.choose(Page::pasteText)) << "nothing copied yet";

    ASSERT_TRUE(first.choose(Page::copyText));
    // The clipboard is filled by now, yet the second page's item still has the disabled state from
    // its last refresh.
    EXPECT_FALSE(second.choose(Page::pasteText)) << "not before the other page's next refresh";
    second.page().refreshAllViews();
    ASSERT_TRUE(second.choose(Page::pasteText));
    EXPECT_FLOAT_EQ(second.moduleValue(5), 0.9f);
    EXPECT_FLOAT_EQ(first.moduleValue(5), 0.9f);
    EXPECT_EQ(second.page().getEmbeddedPanel(), second.slotPanel());
}

TEST_F(AmplifierPageTest, ResetKeepsThePanelAndItsControlsShowTheDefaultsFromTheNextTick)
{
    AmpRig rig;
    auto* panel = dynamic_cast<Panel*>(rig.page().getEmbeddedPanel());
    ASSERT_NE(panel, nullptr);
    rig.host(10).setValueNotifyingHost(0.9f);
    rig.host(6).setValueNotifyingHost(1.0f);
    // Brings the host values to the controls. The knob must really stand at 0.9 here, or the later
    // 0.2 would prove nothing. The tolerance covers float to double: 0.9f is about 2.4e-8 away
    // from 0.9.
    rig.editor->idle(true);
    ASSERT_NEAR(panel->getKnob(Panel::volume1).getValue(), 0.9, 1e-6);
    ASSERT_TRUE(rig.choose(Page::resetText));
    // The same address means the reset changed values in place, without rebuilding the module or
    // its panel.
    EXPECT_EQ(rig.page().getEmbeddedPanel(), panel);
    // Module and host already have the default before any tick; the knob and the switch follow
    // with the idle call below.
    EXPECT_FLOAT_EQ(rig.moduleValue(10), 0.2f);
    EXPECT_FLOAT_EQ(rig.host(10).getValue(), 0.2f);
    rig.editor->idle(true);
    EXPECT_NEAR(panel->getKnob(Panel::volume1).getValue(), 0.2, 1e-6);
    EXPECT_FALSE(panel->getSwitch(Panel::extraBoost).getToggleState());
}

TEST_F(AmplifierPageTest, SaveAsDefaultIsSilentOnSuccessAndShowsTheControllersMessageOnFailure)
{
    AmpRig rig;
    rig.host(8).setValueNotifyingHost(0.7f);
    ASSERT_TRUE(rig.choose(Page::saveDefaultText));
    EXPECT_TRUE(boxes.empty());
    // Resets through the controller after the save. A save without effect would bring back a
    // different value than 0.7.
    rig.app->controller.resetModuleProgramToDefault(ampSlot);
    EXPECT_FLOAT_EQ(rig.moduleValue(8), 0.7f) << "the saved settings are the defaults now";

    // A folder where the defaults file goes: the write fails.
    juce::File const folder =
        Tavrel::Singleton<PluginProperties const>::getInstance().getModelSettingsFolder().toJuceFile();
    juce::Array<juce::File> files = folder.findChildFiles(juce::File::findFiles, false, "*.default");
    ASSERT_EQ(files.size(), 1);
    juce::File const target = files[0];
    // The file has to go first, since no folder can be created under a name a file still holds.
    ASSERT_TRUE(target.deleteFile());
    ASSERT_TRUE(target.createDirectory());
    // Fetches the failure text directly from the controller, which shows no box. The menu item
    // then meets the same failure, and its box must contain this text.
    Tavrel::Result const expected = rig.app->controller.saveModuleProgramAsDefault(ampSlot);
    ASSERT_TRUE(expected.failed());
    ASSERT_TRUE(rig.choose(Page::saveDefaultText));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].startsWith("Error: ")) << boxes[0];
    EXPECT_TRUE(boxes[0].contains(expected.message.toJuceString())) << boxes[0];

    // The model's own defaults again, for the tests that follow in this process.
    ASSERT_TRUE(target.deleteRecursively());
    // Sets the parameters to the processor's own default values, so that the save below replaces
    // the 0.7 stored earlier with a neutral defaults file.
    for (int i = 0; i < Panel::numParameters; ++i)
        rig.host(i).setValueNotifyingHost(rig.instance()->getProcessor(0)->getParameterDefaultValue(i));
    EXPECT_TRUE(rig.app->controller.saveModuleProgramAsDefault(ampSlot).wasOk());
}

TEST_F(AmplifierPageTest, TheSelectorSitsAtTheTopOfThePageWithTheTagsInNaturalOrder)
{
    AmpRig rig;
    ModelSelectorComponent& selector = rig.page().getModelSelector();
    EXPECT_EQ(selector.getParentComponent(), &rig.page());
    EXPECT_FALSE(selector.isVisible());
    // Page coordinates: flush with the left edge and 80 pixels down, at full page width.
    EXPECT_EQ(selector.getPosition(), juce::Point<int>(0, 80));
    EXPECT_EQ(selector.getWidth(), rig.page().getWidth());
    EXPECT_EQ(selector.getSlotId(), Sarvik::Slot::Amplifier);
    EXPECT_EQ(selector.getLayout().columns, 3);
    juce::StringArray const expected{"Bass",     "Blues", "Class A", "Class AB", "Combo",  "Head", "High-Watt", "Jazz",
                                     "Low-Watt", "Metal", "Modern",  "Poweramp", "Preamp", "Rock", "Vintage"};
    EXPECT_EQ(selector.getLayout().tags, expected);
    // Fatal on a mismatch, because the loop uses the expected count to index the buttons.
    ASSERT_EQ(selector.getNumTagButtons(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(selector.getTagButton(i).getButtonText(), expected[i]);

    // The model button is kept up to date but is not on the page.
    EXPECT_EQ(rig.page().getModelButton().getParentComponent(), nullptr);
    // The bounds are maintained even without a parent; 800 is half of the page width of 1600.
    EXPECT_EQ(rig.page().getModelButton().getBounds().getCentre(), juce::Point<int>(800, 200));
}

TEST_F(AmplifierPageTest, OnlyTheOwnSelectorsChangeMessagesRefreshThePage)
{
    AmpRig rig;
    juce::ChangeBroadcaster other;
    ASSERT_NE(rig.page().getEmbeddedPanel(), nullptr);
    // Empties the slot without telling the page. The panel it still reports then serves as a
    // marker: it disappears as soon as a refresh runs.
    rig.app->controller.removeModule(ampSlot);
    rig.page().changeListenerCallback(&other);
    EXPECT_NE(rig.page().getEmbeddedPanel(), nullptr) << "another sender changes nothing";
    rig.page().changeListenerCallback(nullptr);
    EXPECT_NE(rig.page().getEmbeddedPanel(), nullptr);
    // Delivered before the call returns, so no message loop has to run before the checks.
    rig.page().getModelSelector().sendSynchronousChangeMessage();
    EXPECT_EQ(rig.page().getEmbeddedPanel(), nullptr) << "the own selector's closing refreshes";
    EXPECT_EQ(SarvikTestSupport::describe(rig.page().getSettingsMenu()).contains("Copy Model & Settings [off]"), true);
}

TEST_F(AmplifierPageTest, SnapshotsAtDefaultsAndWithMovedControls)
{
    AmpRig rig;
    // Starts from the processor's default values, whatever program the slot was loaded with.
    for (int i = 0; i < Panel::numParameters; ++i)
        rig.host(i).setValueNotifyingHost(rig.instance()->getProcessor(0)->getParameterDefaultValue(i));
    struct Case
    {
        char const* state;
        std::function<void(AmpRig&)> set;
    };
    std::vector<Case> const cases{
        {"defaults", [](AmpRig&) {}},
        {"moved",
         [](AmpRig& r) {
             // Even indices go to 1 and odd ones to 0, so neighbouring knobs mostly stand at
             // opposite ends: 8 at full, 9 at zero.
             for (int i : {4, 5, 7, 8, 9, 10, 11, 12, 13, 14})
                 r.host(i).setValueNotifyingHost(i % 2 == 0 ? 1.0f : 0.0f);
             // Status and the first three switches go off and Extra Boost, index 6, goes on.
             // Together with the knobs above, all parameters from 0 to 14 are set.
             for (int i : {0, 1, 2, 3})
                 r.host(i).setValueNotifyingHost(0.0f);
             r.host(6).setValueNotifyingHost(1.0f);
         }},
    };
    for (Case const& c : cases)
    {
        c.set(rig);
        SarvikTestSupport::forEachViewAtScales(
            *rig.editor, {0.55, 1.0}, [&](juce::Image const& image, juce::String const& name, double scale) {
                // The helper walks through the editor's views; those of other pages are passed
                // over.
                if (!name.startsWith("amp_"))
                    return;
                auto* panel = dynamic_cast<Panel*>(rig.page().getEmbeddedPanel());
                ASSERT_NE(panel, nullptr);
                // Goes through the bound index because knob numbers and parameter numbers differ:
                // index 6 belongs to a switch, which shifts the knobs after it.
                for (int k = 0; k < Panel::numKnobs; ++k)
                    EXPECT_NEAR(panel->getKnob(k).getValue(), rig.moduleValue(panel->getBoundIndex(&panel->getKnob(k))),
                                1e-6)
                        << c.state << " knob " << k;
                // At scale 0.55 the picture is 880 pixels wide.
                EXPECT_EQ(image.getWidth(), juce::roundToInt(1600 * scale));
                EXPECT_TRUE(SarvikTestSupport::writeSnapshot("amplifier_page", name + "_" + c.state, image));
            });
    }
}

TEST_F(AmplifierPageTest, ClicksOnThePanelsBackgroundReachTheSettingsAreaAndItsControlsKeepTheirs)
{
    AmpRig rig;
    auto* panel = dynamic_cast<Panel*>(rig.page().getEmbeddedPanel());
    ASSERT_NE(panel, nullptr);
    struct Case
    {
        char const* what;
        juce::Point<int> at; // in the page
        juce::Component* expected;
    };
    // Points for the 1600 × 900 page. Both background points lie on the panel but must resolve to
    // the settings area, as must the lamp, while knob and switch keep their own clicks.
    std::vector<Case> const cases{
        {"the panel's background above the controls", {800, 300}, &rig.page().getSettingsArea()},
        {"the panel's background below the controls", {300, 800}, &rig.page().getSettingsArea()},
        {"the Drive knob", {439, 589}, &panel->getKnob(Panel::drive)},
        {"the Channel switch", {1232, 590}, &panel->getSwitch(Panel::channel)},
        {"the lamp, which takes no clicks", {1298, 587}, &rig.page().getSettingsArea()},
    };
    // getComponentAt applies the same hit tests as a real mouse click, so a panel that took
    // background clicks would be returned here in place of the settings area.
    for (Case const& c : cases)
        EXPECT_EQ(rig.page().getComponentAt(c.at), c.expected) << c.what;
    EXPECT_TRUE(rig.page().getSettingsArea().opensMenuFor(juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier)));
    EXPECT_EQ(rig.page().getSettingsArea().getPopupMenuToTrigger(), &rig.page().getSettingsMenu());
}
