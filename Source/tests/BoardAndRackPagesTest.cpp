// The stomp-box board and the effects rack over the real application and its editor window (run
// under xvfb-run -a): the slot content (settings menus over filled and empty positions, the
// clipboard's scope and lifetime, the two-click move, idle states, reset and save as default),
// the views (fixed positions on the shipped pages; Load, the Save flow and scrolling on test views
// with free positions), the panels' mouse listeners across windows, and review snapshots.
#include "Source/PluginProperties.h"
#include "Source/graphics/EffectsComponent.h"
#include "Source/graphics/StompboxesComponent.h"
#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/Snapshots.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
using App = SarvikAudioApplication;
using Editor = SarvikAudioApplicationEditor;
using Content = SlotContentComponent;
using Instance = SarvikModule::Instance;

::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce(
    "sarvik_board_rack_pages_test_", SarvikTestSupport::DataHome::Archive::withModels);

// Rack position p is slot firstEffect + p, while a board position is its own slot number: the
// layout test below expects the two pages to start at slots 10 and 0. Position 2 is therefore slot
// 2 on the board and slot 12 in the rack.
constexpr int firstEffect = Sarvik::Slot::Effect1;

/** A scripted answer to a box: the text typed into its field first (when it has one and the
    text is set), then the button's result. */
struct Answer
{
    // The scripts use 1 to confirm a box and 0 to cancel it. A box with no script left also gets
    // 0.
    int result;
    // Left unset, the field keeps the name the box proposes, which is how the cases that save
    // under the unchanged name work.
    std::optional<juce::String> typed;
};

// Boxes are answered by a responder instead of a person, so a test scripts its answers up front
// and afterwards compares what was shown. Clipboards and saved blocks outlive a single test and
// are cleared around each one.
class BoardAndRackPagesTest : public SarvikTestSupport::WindowTest
{
protected:
    void SetUp() override
    {
        SarvikTestSupport::WindowTest::SetUp();
        // A skip in the base set-up only leaves that function, so it has to be looked for here
        // before going on.
        if (IsSkipped())
            return;
        boxes.clear();
        answers.clear();
        // The responder holds this fixture, so TearDown has to take it out again before the
        // fixture is destroyed. Each box is recorded as its title and message in one string, for
        // example "Error: Rack name cannot be empty.", and that is the form the expectations are
        // written in.
        AlertHelper::setTestResponder([this](AlertHelper::Box& box) {
            boxes.push_back(box.title + ": " + box.message);
            // An unexpected box is cancelled rather than left waiting; it still lands in the
            // record, where a check on the boxes finds it.
            if (answers.empty())
                return 0;
            // A copy is needed, because pop_front destroys the element that front refers to.
            Answer const a = answers.front();
            answers.pop_front();
            // Text is typed only when the box has a custom component and the first one is a text
            // editor, so a plain question simply ignores it. The false keeps the editor from
            // sending a change message.
            if (a.typed && box.body != nullptr && box.body->getNumCustomComponents() > 0)
                if (auto* field = dynamic_cast<juce::TextEditor*>(box.body->getCustomComponent(0)))
                    field->setText(*a.typed, false);
            return a.result;
        });
        // Both clipboards are static and outlive windows and applications. An entry left by an
        // earlier test would turn an expected "C-SR" menu into "CPSR".
        BasePedalboardContentComponent::Clipboard::pedalboardClipboard.clear();
        BaseRackmountContentComponent::Clipboard::rackClipboard.clear();
        // Saved blocks stay on disk between tests of one run. With the folders gone, the number of
        // listed programs and the overwrite question depend only on what the current test saves.
        blocksFolder(Sarvik::Slot::Type::Effect).deleteRecursively();
        blocksFolder(Sarvik::Slot::Type::Stompbox).deleteRecursively();
    }
    void TearDown() override
    {
        AlertHelper::setTestResponder({});
        BasePedalboardContentComponent::Clipboard::pedalboardClipboard.clear();
        BaseRackmountContentComponent::Clipboard::rackClipboard.clear();
    }

    // The folder name comes from the settings store, not from a literal here, so the tests follow
    // a renamed folder without a change.
    static juce::File blocksFolder(Sarvik::Slot::Type::Value type)
    {
        return Tavrel::Singleton<PluginProperties const>::getInstance()
            .getModelBlocksSettingsRootFolder()
            .toJuceFile()
            .getChildFile(SarvikModuleSettingsStore::getBlockFolderName(type));
    }

    // In the order shown. The view cases clear it before each case; the slot content cases do not,
    // so an empty check there also covers all the cases that ran before it.
    std::vector<juce::String> boxes;
    // Taken from the front, one for each box. Answers still here after a case mean that a box the
    // script expected did not appear.
    std::deque<Answer> answers;
};

/** A board view with free positions over the window's stomp-box page (same view name). */
struct FreeBoard : BasePedalboardComponent
{
    // The width and height are those of the visible view, while the content keeps the size of the
    // shipped page. A view 720 wide over content 1440 wide therefore has to scroll, which the
    // scroll button test relies on.
    FreeBoard(App& app, int width, int height)
        : BasePedalboardComponent(app, Sarvik::Slot::Type::Stompbox, StompboxesComponent::positions,
                                  StompboxesComponent::selectorLayout(), StompboxesComponent::viewName())
    {
        setContentSize(StompboxesComponent::referenceWidth, StompboxesComponent::referenceHeight);
        setReferenceSize(width, height);
        // Free positions are what bring up the swap, remove, Load and Save buttons; the shipped
        // pages keep them hidden.
        setFixedPedalPositions(false);
    }
};

/** A rack view with free positions over the window's effects page (same view name). */
struct FreeRack : BaseRackmountComponent
{
    // Built like the board above. The tests here open it at the full size of the page, so its
    // content fits without scrolling.
    FreeRack(App& app, int width, int height)
        : BaseRackmountComponent(app, Sarvik::Slot::Type::Effect, EffectsComponent::positions,
                                 EffectsComponent::selectorLayout(), EffectsComponent::viewName())
    {
        setContentSize(EffectsComponent::referenceWidth, EffectsComponent::referenceHeight);
        setReferenceSize(width, height);
        setFixedRackPositions(false);
    }
};

/** The application with its window on the desktop at 1600 × 900, showing a page. */
struct PagesRig : SarvikTestSupport::EditorRig
{
    // Audio is prepared before the window is opened, and the window is left open on the requested
    // page, so a test can use the pages straight away.
    explicit PagesRig(Editor::View::Value view = Editor::View::Stomps)
    {
        app->prepareToPlay(48000.0, 256);
        show(view);
    }
    void show(Editor::View::Value view)
    {
        // This also makes show the way to get a window back after close: the tests call the two in
        // turn to check what survives a window.
        if (editor == nullptr)
            open();
        editor->setActiveView(view);
        editor->setSize(1600, 900);
        // Lets the messages posted by the page switch and the resize run before a test looks at
        // the result.
        SarvikTestSupport::pumpFor(30);
    }
    // Looked up on each call, because the content belongs to the current window. A reference kept
    // across close would dangle.
    Content& stomps() { return editor->getStompboxesView().getContent(); }
    Content& effects() { return editor->getEffectsView().getContent(); }
    // Null for an empty slot, so tests assert on it before they go through the pointer.
    Instance* at(int slot) const { return app->controller.getInstance(slot); }
    // The application lists its parameters in one flat array, and the slot and index are turned
    // into a place in it. Values set here are normalised, from 0 to 1, as a host would send them.
    juce::AudioProcessorParameter& host(int slot, int index)
    {
        return *app->getParameters()[App::Parameter::from(slot, index)];
    }
    /** Puts a view with free positions over the window, where the page would be, on top. */
    template <typename View>
    View& addFree(std::unique_ptr<View>& holder, int width, int height)
    {
        // The caller's holder owns the view and the window merely has it as a child. A JUCE
        // component leaves its parent when it is destroyed, so resetting the holder is enough to
        // take the view off the window.
        holder = std::make_unique<View>(*app, width, height);
        editor->addAndMakeVisible(*holder);
        // At its reference size the view is drawn at scale 1. The full board just fits the 1600 ×
        // 900 window: 80 + 1440 = 1520 across and 80 + 820 = 900 down. A larger offset would push
        // its lower edge out of the window.
        holder->setBounds(80, 80, width, height);
        // An instance has one panel and a component has one parent, so the view that is to show
        // the panels has to refresh after the window's page did.
        holder->refreshAllViews();
        // Button states such as enabled, colour and visibility are brought up to date in the idle
        // pass, so one is run before the first check.
        holder->idle(true);
        return *holder;
    }
    /** A left click at the component's centre, through the window's peer. */
    void click(juce::Component& c)
    {
        // The peer expects window coordinates, so the centre is converted from the component's
        // own. The click goes to whatever lies on top at that point: the component must be visible
        // and uncovered.
        juce::Point<int> const at = editor->getLocalPoint(&c, c.getLocalBounds().getCentre());
        SarvikTestSupport::clickThroughPeer(*editor->getPeer(), at.toFloat(), {});
    }
};

/** Runs the menu item of the position with that text; false when it is missing or disabled. */
bool choose(Content& content, int position, juce::String const& text)
{
    // Works on the menu's data and calls the item's action directly, without opening a menu on
    // screen. Callers assert the result, so an item that is unexpectedly disabled fails the test
    // instead of being passed over.
    auto const* item = SarvikTestSupport::findItem(content.getSettingsMenu(position), text);
    if (item == nullptr || !item->isEnabled || !item->action)
        return false;
    item->action();
    return true;
}

// A missing item and a disabled one both give false, so the "-" in a menu state does not tell them
// apart.
bool enabled(Content& content, int position, juce::String const& text)
{
    auto const* item = SarvikTestSupport::findItem(content.getSettingsMenu(position), text);
    return item != nullptr && item->isEnabled;
}

/** The enabled items of a position's menu as "C P S R" letters ("-" for a disabled one). */
juce::String menuState(Content& content, int position)
{
    // The letter is the first character of the item's text, in the fixed order copy, paste, save
    // as default, reset. A filled position with nothing to paste gives "C-SR", an empty one with a
    // matching copy "-P--".
    juce::String s;
    for (char const* text : {Content::copyText, Content::pasteText, Content::saveDefaultText, Content::resetText})
        s << (enabled(content, position, text) ? juce::String::charToString(text[0]) : juce::String("-"));
    return s;
}

// A button without a colour of its own falls back to its look and feel, so an unhighlighted button
// compares equal to the plain colour taken from there.
juce::Colour colourOf(juce::Button& b)
{
    return b.findColour(juce::TextButton::buttonColourId);
}
} // namespace

//==================================================================================================
// The slot content

TEST_F(BoardAndRackPagesTest, SlotContentEdgeCases)
{
    PagesRig rig;
    // Declared after the rig, so it is destroyed first, while the window and the application still
    // exist.
    std::unique_ptr<FreeRack> holder;
    FreeRack& rack = rig.addFree(holder, EffectsComponent::referenceWidth, EffectsComponent::referenceHeight);
    Content& free = rack.getContent();
    // Kept as pointers to follow the modules by identity: a swap has to move the same instance to
    // another slot, and an equal model in a new instance would not pass.
    Instance* const e0 = rig.at(firstEffect);
    Instance* const e1 = rig.at(firstEffect + 1);
    Instance* const e2 = rig.at(firstEffect + 2);
    ASSERT_TRUE(e0 && e1 && e2) << "the factory rig fills the rack";
    ASSERT_NE(rig.at(0), nullptr);
    // Both highlights are theme colours at 0.4 alpha. Colours are compared exactly, so a changed
    // alpha fails the checks just as a changed hue does.
    juce::Colour const primary = SarvikLookAndFeelImpl::getThemePrimaryColour().withAlpha(0.4f);
    juce::Colour const secondary = SarvikLookAndFeelImpl::getThemeSecondaryColour().withAlpha(0.4f);
    juce::Colour const plain = SarvikLookAndFeel::getInstance().findColour(juce::TextButton::buttonColourId);
    // A click changes the pending swap at once, but the buttons' colours and enabled states are
    // checked only after this idle pass.
    auto tick = [&] {
        rack.idle(true);
        rig.editor->idle(true);
    };
    // Filled by one case's action and read by its check. It lives outside the table because the
    // two are separate functions.
    std::vector<Instance*> full;
    // Needed after the controller is called directly, as no button handler of a view is involved
    // then. The window goes first, so that the free rack is the last to take the panels.
    auto refresh = [&] {
        rig.editor->refreshAllViews();
        rack.refreshAllViews();
        tick();
    };

    struct Case
    {
        char const* what;
        // Functions, so that building the table runs nothing; they capture the locals above by
        // reference and see the state of the moment they are called.
        std::function<void()> act;
        std::function<void()> check;
    };
    // The cases share one rig and run in order, each from the state the previous one left. A case
    // added or moved changes what the later ones start with, in particular which instance sits in
    // which effect slot.
    std::vector<Case> const cases{
        {"filled positions offer copy, save and reset; nothing copied yet", [] {},
         [&] {
             for (int p = 0; p < StompboxesComponent::positions; ++p)
                 EXPECT_EQ(menuState(rig.stomps(), p), "C-SR") << p;
             for (int p = 0; p < EffectsComponent::positions; ++p)
                 EXPECT_EQ(menuState(rig.effects(), p), "C-SR") << p;
         }},
        {"a stomp-box copy is offered on every stomp-box position, not in the effects view",
         [&] {
             // Changed before the copy, so the later paste can show that the settings travelled
             // along with the model.
             rig.host(0, 0).setValueNotifyingHost(0.83f);
             ASSERT_TRUE(choose(rig.stomps(), 0, Content::copyText));
         },
         [&] {
             for (int p = 0; p < StompboxesComponent::positions; ++p)
                 EXPECT_EQ(menuState(rig.stomps(), p), "CPSR") << p;
             // Refreshed first, so that the missing paste entry is not just a menu from before the
             // copy.
             rig.effects().refreshAllViews();
             for (int p = 0; p < EffectsComponent::positions; ++p)
                 EXPECT_EQ(menuState(rig.effects(), p), "C-SR") << p;
         }},
        {"an empty stomp-box position: no panel, only paste offered",
         [&] {
             rig.app->controller.removeModule(2);
             refresh();
         },
         [&] {
             EXPECT_EQ(rig.stomps().getEmbeddedPanel(2), nullptr);
             EXPECT_EQ(menuState(rig.stomps(), 2), "-P--");
             EXPECT_EQ(rig.stomps().getModelButton(2).getButtonText(), Content::noModelText);
             // The settings area is what opens the menu, so it has to stay on an empty position:
             // without it the paste offered there could not be reached.
             EXPECT_TRUE(rig.stomps().getSettingsArea(2).isVisible());
         }},
        {"pasting into the empty position places the copied model with its settings",
         [&] { ASSERT_TRUE(choose(rig.stomps(), 2, Content::pasteText)); },
         [&] {
             // Guards the lines below, which go through this pointer.
             ASSERT_NE(rig.at(2), nullptr);
             EXPECT_EQ(rig.at(2)->getModel(), rig.at(0)->getModel());
             EXPECT_FLOAT_EQ(rig.at(2)->getProcessor(0)->getParameterValue(0), 0.83f);
             EXPECT_EQ(rig.stomps().getEmbeddedPanel(2), SarvikModuleEditor::of(rig.at(2)));
             EXPECT_EQ(menuState(rig.stomps(), 2), "CPSR") << "the entry stays for further pastes";
             EXPECT_TRUE(boxes.empty());
         }},
        {"an empty rack position: remove disabled at 0.4, swap disabled at 0.4 while nothing is pending",
         [&] {
             rig.app->controller.removeModule(firstEffect + 2);
             refresh();
         },
         [&] {
             EXPECT_EQ(free.getEmbeddedPanel(2), nullptr);
             EXPECT_FALSE(free.getRemoveButton(2).isEnabled());
             EXPECT_FLOAT_EQ(free.getRemoveButton(2).getAlpha(), 0.4f);
             EXPECT_FALSE(free.getSwapButton(2).isEnabled());
             EXPECT_FLOAT_EQ(free.getSwapButton(2).getAlpha(), 0.4f);
             EXPECT_EQ(colourOf(free.getSwapButton(2)), plain);
             EXPECT_TRUE(free.getRemoveButton(0).isEnabled());
             EXPECT_FLOAT_EQ(free.getRemoveButton(0).getAlpha(), 1.0f);
             EXPECT_EQ(free.getModelButton(0).getButtonText(), e0->getProcessor(0)->getName().toJuceString());
             // Paste is off although a stomp-box copy exists by now: the rack has its own
             // clipboard, and nothing has been put into it yet.
             EXPECT_EQ(menuState(free, 2), "----");
         }},
        {"a pending swap colours the picked button primary, the other enabled ones secondary",
         [&] {
             rig.click(free.getSwapButton(0));
             tick();
         },
         [&] {
             EXPECT_EQ(free.getPendingSwapPosition(), 0);
             EXPECT_EQ(colourOf(free.getSwapButton(0)), primary);
             EXPECT_EQ(colourOf(free.getSwapButton(1)), secondary);
             EXPECT_TRUE(free.getSwapButton(2).isEnabled()) << "an empty position becomes a target";
             EXPECT_EQ(colourOf(free.getSwapButton(2)), secondary);
         }},
        {"the picked button again cancels: nothing moves, the highlight goes",
         [&] {
             rig.click(free.getSwapButton(0));
             tick();
         },
         [&] {
             EXPECT_EQ(free.getPendingSwapPosition(), -1);
             EXPECT_EQ(rig.at(firstEffect), e0);
             EXPECT_EQ(rig.at(firstEffect + 1), e1);
             EXPECT_EQ(colourOf(free.getSwapButton(0)), plain);
             // With nothing pending an empty position has nothing to move, so its swap button is
             // disabled again.
             EXPECT_FALSE(free.getSwapButton(2).isEnabled());
         }},
        {"first, then the empty third of a partly filled rack: the first lands third, the second stays",
         [&] {
             // The first click picks what moves, the second where it goes. The target is empty and
             // its button stays disabled until a swap is pending, so the idle pass between the
             // clicks is needed for the second one to count.
             rig.click(free.getSwapButton(0));
             tick();
             rig.click(free.getSwapButton(2));
             tick();
         },
         [&] {
             // The slots go from {e0, e1, empty} to {empty, e1, e0}: with an empty target only the
             // picked module moves.
             EXPECT_EQ(rig.at(firstEffect), nullptr);
             EXPECT_EQ(rig.at(firstEffect + 1), e1);
             EXPECT_EQ(rig.at(firstEffect + 2), e0);
             EXPECT_EQ(free.getEmbeddedPanel(2), SarvikModuleEditor::of(e0));
             EXPECT_EQ(free.getEmbeddedPanel(0), nullptr);
             EXPECT_EQ(free.getPendingSwapPosition(), -1);
         }},
        {"first, then third of a full rack: the first moves third, the other two one up",
         [&] {
             ASSERT_NE(rig.app->controller.insertModuleFromProgram(e2->getProcessor(0)->getProgram(), firstEffect),
                       nullptr);
             refresh();
             // The last swap left {empty, e1, e0}, and the inserted module fills the gap. Moving
             // the first third turns {new, e1, e0} into {e1, e0, new}. No idle pass is needed
             // between the clicks, as a filled position's swap button is already enabled.
             full = {rig.at(firstEffect), rig.at(firstEffect + 1), rig.at(firstEffect + 2)};
             rig.click(free.getSwapButton(0));
             rig.click(free.getSwapButton(2));
             tick();
         },
         [&] {
             EXPECT_EQ(rig.at(firstEffect + 2), full[0]);
             EXPECT_EQ(rig.at(firstEffect), full[1]);
             EXPECT_EQ(rig.at(firstEffect + 1), full[2]);
             for (int p = 0; p < 3; ++p)
                 EXPECT_EQ(free.getEmbeddedPanel(p), SarvikModuleEditor::of(rig.at(firstEffect + p))) << p;
         }},
        {"hiding the view (as a page switch does) clears a pending swap",
         [&] {
             rig.click(free.getSwapButton(1));
             ASSERT_EQ(free.getPendingSwapPosition(), 1);
             rack.setVisible(false);
         },
         [&] {
             EXPECT_EQ(free.getPendingSwapPosition(), -1);
             // Put back for the cases that follow, which click in this view.
             rack.setVisible(true);
         }},
        {"hiding the view's viewport clears a pending swap",
         [&] {
             rig.click(free.getSwapButton(2));
             ASSERT_EQ(free.getPendingSwapPosition(), 2);
             rack.getViewport().setVisible(false);
         },
         [&] {
             EXPECT_EQ(free.getPendingSwapPosition(), -1);
             rack.getViewport().setVisible(true);
         }},
        {"the window's page switch clears a pending swap on its page",
         [&] {
             rig.show(Editor::View::Effects);
             // Called directly, because the shipped page keeps its swap buttons hidden and there
             // is nothing to click.
             rig.effects().swapClicked(1);
             ASSERT_EQ(rig.effects().getPendingSwapPosition(), 1);
             rig.show(Editor::View::Amp);
         },
         [&] {
             EXPECT_EQ(rig.effects().getPendingSwapPosition(), -1);
             rig.show(Editor::View::Stomps);
         }},
        {"remove empties the position",
         [&] {
             rig.click(free.getRemoveButton(1));
             tick();
         },
         [&] {
             EXPECT_EQ(rig.at(firstEffect + 1), nullptr);
             EXPECT_EQ(free.getEmbeddedPanel(1), nullptr);
             EXPECT_FALSE(free.getRemoveButton(1).isEnabled());
             rig.editor->refreshAllViews();
             EXPECT_EQ(rig.effects().getEmbeddedPanel(1), nullptr) << "after the window's refresh too";
             // Run again after the window's refresh, so the free rack is once more the last to
             // have taken the panels.
             rack.refreshAllViews();
         }},
        {"reset returns the module to its defaults and keeps its panel",
         [&] {
             rig.host(1, 0).setValueNotifyingHost(0.91f);
             ASSERT_TRUE(choose(rig.stomps(), 1, Content::resetText));
         },
         [&] {
             auto* processor = rig.at(1)->getProcessor(0);
             EXPECT_FLOAT_EQ(processor->getParameterValue(0), processor->getParameterDefaultValue(0));
             EXPECT_EQ(rig.stomps().getEmbeddedPanel(1), SarvikModuleEditor::of(rig.at(1)));
             EXPECT_TRUE(boxes.empty());
         }},
        {"save as default is silent and leaves the page as it was",
         [&] { ASSERT_TRUE(choose(rig.stomps(), 3, Content::saveDefaultText)); },
         [&] {
             EXPECT_TRUE(boxes.empty());
             EXPECT_EQ(rig.stomps().getEmbeddedPanel(3), SarvikModuleEditor::of(rig.at(3)));
         }},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A failed ASSERT inside a lambda leaves only that lambda. The check still runs after a
        // failed action, and so do the later cases, so the first failure reported is the one to
        // read.
        c.act();
        c.check();
    }
}

// Two applications live side by side in one process here. The copy is made in a window that is
// then closed, and is pasted in the other application.
TEST_F(BoardAndRackPagesTest, ACopyOutlivesItsWindowAndReachesAnotherInstanceOfTheProcess)
{
    PagesRig first;
    first.host(firstEffect, 1).setValueNotifyingHost(0.77f);
    ASSERT_TRUE(choose(first.effects(), 0, Content::copyText));
    // Only the window goes. The application and its modules stay, which is why the first rig can
    // still be asked for its model at the end.
    first.close();
    first.show(Editor::View::Effects);
    EXPECT_EQ(menuState(first.effects(), 1), "CPSR") << "a new window of the same instance";

    PagesRig second(Editor::View::Effects);
    EXPECT_EQ(menuState(second.effects(), 2), "CPSR") << "another plug-in instance";
    EXPECT_EQ(menuState(second.stomps(), 0), "C-SR") << "not in the board";
    ASSERT_TRUE(choose(second.effects(), 2, Content::pasteText));
    ASSERT_NE(second.at(firstEffect + 2), nullptr);
    EXPECT_EQ(second.at(firstEffect + 2)->getModel(), first.at(firstEffect)->getModel());
    // The value was set in the first instance only, so finding it here shows that the clipboard
    // carries the settings and not just the model's name.
    EXPECT_FLOAT_EQ(second.at(firstEffect + 2)->getProcessor(0)->getParameterValue(1), 0.77f);
}

// Both errors are provoked from outside: the paste by a clipboard entry naming a model that cannot
// be created, the save by a folder standing where the file has to go.
TEST_F(BoardAndRackPagesTest, RefusedPasteAndFailedSaveAsDefaultShowAnError)
{
    PagesRig rig(Editor::View::Effects);
    Instance* const before = rig.at(firstEffect);
    // Put in under the page's own view name, since that is the key its paste entry looks for.
    // Under another name the item would stay disabled and the error would not be reached.
    BaseRackmountContentComponent::Clipboard::rackClipboard.put(
        Tavrel::String(EffectsComponent::viewName().toRawUTF8()), Tavrel::Program("Copied", 3, "No Such Effect", ""));
    rig.effects().refreshAllViews();
    ASSERT_TRUE(choose(rig.effects(), 0, Content::pasteText));
    // The same instance is still there: the refused paste did not empty the slot first.
    EXPECT_EQ(rig.at(firstEffect), before);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].startsWith("Error: ") && boxes[0].contains("No Such Effect")) << boxes[0];

    // A folder where the defaults file goes: the write fails.
    juce::String const model = before->getProcessor(0)->getProgram().getModel().toJuceString();
    juce::File const target =
        Tavrel::Singleton<PluginProperties const>::getInstance().getModelSettingsFolder().toJuceFile().getChildFile(
            model + ".default");
    // Clears away a defaults file or folder from earlier in the run; creating the folder would
    // fail over an existing file.
    target.deleteRecursively();
    ASSERT_TRUE(target.createDirectory());
    // The controller is asked directly first, to learn the message the box has to carry. The
    // folder still blocks the file afterwards, so the menu item then fails in the same way.
    Tavrel::Result const expected = rig.app->controller.saveModuleProgramAsDefault(firstEffect);
    ASSERT_TRUE(expected.failed());
    ASSERT_TRUE(choose(rig.effects(), 0, Content::saveDefaultText));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[1].startsWith("Error: ")) << boxes[1];
    EXPECT_TRUE(boxes[1].contains(expected.message.toJuceString())) << boxes[1];
    // Left in place, the folder would also block later saves of this model's defaults.
    EXPECT_TRUE(target.deleteRecursively());
}

// The panels belong to their instances, which outlive the window: a closed window's content must
// not stay among a panel's mouse listeners (under AddressSanitizer the click below would then
// read freed memory).
TEST_F(BoardAndRackPagesTest, APanelClickedAfterItsFormerWindowClosedReachesOnlyLiveListeners)
{
    PagesRig rig;
    SarvikModuleEditor* const panel = SarvikModuleEditor::of(rig.at(0));
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->getParentComponent(), &rig.stomps());
    // The window's content lets it go, and the next window's embeds it.
    rig.close();
    EXPECT_EQ(panel->getParentComponent(), nullptr);
    rig.show(Editor::View::Stomps);
    ASSERT_EQ(panel->getParentComponent(), &rig.stomps());

    struct Recorder : juce::MouseListener
    {
        void mouseDown(juce::MouseEvent const&) override { ++downs; }
        int downs = 0;
    } recorder;
    // The bare panel takes no clicks of its own and has no size; for the click it gets both.
    panel->setInterceptsMouseClicks(true, true);
    panel->setBounds(100, 200, 120, 120);
    // The false limits the recorder to clicks on the panel itself, leaving out those on its
    // children.
    panel->addMouseListener(&recorder, false);
    rig.click(*panel);
    // Exactly one: the click reaches the panel, and it is delivered once.
    EXPECT_EQ(recorder.downs, 1);
    // Taken out by a removal, it is no child of the page any more.
    rig.app->controller.removeModule(0);
    rig.editor->refreshAllViews();
    EXPECT_EQ(panel->getParentComponent(), nullptr);
    panel->removeMouseListener(&recorder);
    panel->setInterceptsMouseClicks(false, true);
}

//==================================================================================================
// The views

TEST_F(BoardAndRackPagesTest, TheShippedPagesHaveFixedPositionsAndTheirOwnLayout)
{
    PagesRig rig;
    Editor& e = *rig.editor;
    struct Case
    {
        char const* what;
        // A reference into the open window, so these cases hold only as long as the test does not
        // close it.
        SlotsViewComponent& view;
        juce::String name;
        Sarvik::Slot::Type::Value type;
        int positions, firstSlot, width, height;
        juce::StringArray tags;
        char const* load;
    };
    std::vector<Case> const cases{
        {"board", e.getStompboxesView(), "StompboxView", Sarvik::Slot::Type::Stompbox, 4, 0, 1440, 820,
         juce::StringArray{"Ambience", "Bass", "Boost", "Distortion", "Dynamics", "Expression", "Fuzz", "Modulation",
                           "Overdrive", "Pitch"},
         "Load Pedalboard"},
        {"rack", e.getEffectsView(), "EffectView", Sarvik::Slot::Type::Effect, 3, 10, 1240, 700,
         juce::StringArray{"Ambience", "Dynamics", "Equalizer", "Expression", "Modulation", "Pitch"}, "Load Rack"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        Content& content = c.view.getContent();
        EXPECT_EQ(c.view.getName(), c.name);
        EXPECT_EQ(content.getName(), c.name) << "the clipboard key";
        EXPECT_TRUE(c.view.hasFixedPositions());
        EXPECT_EQ(content.getSlotType(), c.type);
        EXPECT_EQ(content.getNumPositions(), c.positions);
        EXPECT_EQ(c.view.getReferenceWidth(), c.width);
        EXPECT_EQ(c.view.getReferenceHeight(), c.height);
        EXPECT_EQ(content.getReferenceWidth(), c.width);
        EXPECT_EQ(content.getReferenceHeight(), c.height);
        // Before it is first opened, the selector already points at the page's first slot.
        EXPECT_EQ(content.getModelSelector().getSlotId(), c.firstSlot);
        EXPECT_EQ(content.getModelSelector().getLayout().tags, c.tags);
        EXPECT_EQ(content.getModelSelector().getLayout().columns, 4);
        EXPECT_EQ(c.view.getProgramSelector().getLayout().columns, 4);
        EXPECT_TRUE(c.view.getProgramSelector().getLayout().tags.isEmpty());
        EXPECT_EQ(c.view.getLoadButton().getButtonText(), c.load);
        EXPECT_FALSE(c.view.getLoadButton().isVisible());
        EXPECT_FALSE(c.view.getSaveButton().isVisible());
        for (int p = 0; p < c.positions; ++p)
        {
            EXPECT_FALSE(content.getSwapButton(p).isVisible()) << p;
            EXPECT_FALSE(content.getRemoveButton(p).isVisible()) << p;
            EXPECT_TRUE(content.getSettingsArea(p).isVisible()) << p;
            // Titles count from 1 while positions count from 0, so position 0 is announced as
            // "Slot 1".
            juce::String const n(p + 1);
            EXPECT_EQ(content.getSettingsArea(p).getTitle(), "Settings Slot " + n + " Model, right-click for options");
            EXPECT_EQ(content.getSwapButton(p).getTitle(), "Swap Slot " + n + " Model");
            EXPECT_EQ(content.getRemoveButton(p).getTitle(), "Remove Slot " + n + " Model");
            // The right click opens the very menu object that the other tests read and run items
            // from, so what they find there is what a user gets.
            EXPECT_EQ(content.getSettingsArea(p).getPopupMenuToTrigger(), &content.getSettingsMenu(p));
            EXPECT_TRUE(
                content.getSettingsArea(p).opensMenuFor(juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier)));
            EXPECT_EQ(content.getModelButton(p).getParentComponent(), nullptr) << "built, never shown";
            EXPECT_EQ(content.getEmbeddedPanel(p), SarvikModuleEditor::of(rig.at(content.slotOf(p)))) << p;
        }
    }
    // Shown at 1.0, nothing scrolls: neither scroll button shows.
    for (Editor::View::Value view : {Editor::View::Stomps, Editor::View::Effects})
    {
        rig.show(view);
        rig.editor->idle(true);
        // The cast gives both arms of the conditional a common type; two references to different
        // view classes would not compile.
        SlotsViewComponent& v =
            view == Editor::View::Stomps ? static_cast<SlotsViewComponent&>(e.getStompboxesView()) : e.getEffectsView();
        EXPECT_FALSE(v.getScrollBackButton().isVisible()) << view;
        EXPECT_FALSE(v.getScrollForwardButton().isVisible()) << view;
        EXPECT_TRUE(e.getLocalBounds().contains(v.getBounds())) << view << " " << v.getBounds().toString();
    }
    // The board's columns: buttons across the top, the settings area and panel at 360.
    Content& board = e.getStompboxesView().getContent();
    // Four positions share 1440 units, 360 each. Position 1 starts at 360, so its centre is 360 +
    // 180 = 540. Its slot bounds are the column drawn in by one unit on each side: 361 for the
    // left edge, 358 wide, and 820 - 2 = 818 high.
    EXPECT_EQ(board.getSettingsArea(1).getBounds().getCentre(), juce::Point<int>(540, 360));
    EXPECT_EQ(board.getModelButton(1).getBounds().getCentre(), juce::Point<int>(540, 40));
    EXPECT_EQ(board.getSlotBounds(1), juce::Rectangle<int>(361, 1, 358, 818));
    Content& rack = e.getEffectsView().getContent();
    // Three rows share 700 units, 233 each in whole numbers. Row 2 starts at 466, so its centre is
    // 466 + 116 = 582, and its bounds start at 467 and are 231 high after the one-unit inset.
    EXPECT_EQ(rack.getSettingsArea(2).getBounds().getCentre(), juce::Point<int>(620, 582));
    EXPECT_EQ(rack.getSlotBounds(2), juce::Rectangle<int>(1, 467, 1238, 231));
}

// Each case scripts the answers, acts, and then checks both the result and the exact series of
// boxes. Saved programs are looked at in two ways: through the controller and as files on disk.
TEST_F(BoardAndRackPagesTest, ViewEdgeCasesWithFreePositions)
{
    PagesRig rig(Editor::View::Effects);
    std::unique_ptr<FreeRack> holder;
    FreeRack& rack = rig.addFree(holder, EffectsComponent::referenceWidth, EffectsComponent::referenceHeight);
    auto const type = Sarvik::Slot::Type::Effect;
    juce::File const folder = blocksFolder(type);
    auto has = [&](char const* name) { return rig.app->controller.hasModuleBlockProgramWithName(type, name); };
    // A file that cannot be read gives an empty string, so two missing files would compare equal.
    // The first save is therefore checked to be non-empty.
    auto read = [&](char const* name) { return folder.getChildFile(juce::String(name) + ".block").loadFileAsString(); };

    struct Case
    {
        char const* what;
        std::vector<Answer> script;
        // Compared by their beginnings: "Error: " on its own accepts any error, while a full
        // message pins its wording.
        std::vector<juce::String> expectedBoxes;
        std::function<void()> before;
        std::function<void()> check;
    };
    juce::String const question = "Save Rack as: ";
    juce::String const exists =
        "Rack already exists: A Rack named 'My new Rack' already exists for the Effect section, do you want to "
        "overwrite it?";
    // Set by the first save and compared by the two cases after it, one expecting the file
    // unchanged and the other expecting it changed.
    juce::String savedFirst;
    // The cases share the folder and the rack and build on each other: the single program counted
    // after the empty name is the one saved before it, so a save added earlier changes that count.
    std::vector<Case> const cases{
        {"Load shows the program selector, modally",
         {},
         {},
         [&] { rig.click(rack.getLoadButton()); },
         [&] {
             EXPECT_TRUE(rack.getProgramSelector().isVisible());
             EXPECT_TRUE(rack.getProgramSelector().isCurrentlyModal(false));
         }},
        {"Load while the selector shows does nothing",
         {},
         {},
         [&] {
             // Closing and reopening would leave the selector visible too, so the number of
             // closings is what shows that the second call did nothing.
             auto const closings = rack.getProgramSelector().getNumClosings();
             rack.loadClicked();
             EXPECT_EQ(rack.getProgramSelector().getNumClosings(), closings);
             // The selector is modal and would swallow the next case's click on the Save button.
             rack.getProgramSelector().closeSelector();
         },
         [&] { EXPECT_FALSE(rack.getProgramSelector().isVisible()); }},
        {"the proposed name unchanged saves under it",
         {{1, std::nullopt}},
         {question},
         [&] { rig.click(rack.getSaveButton()); },
         [&] {
             EXPECT_TRUE(has("My new Rack"));
             savedFirst = read("My new Rack");
             EXPECT_TRUE(savedFirst.isNotEmpty());
         }},
        {"the same name again, cancelled at the overwrite question: the program is unchanged",
         {{1, std::nullopt}, {0, std::nullopt}},
         {question, exists},
         [&] {
             // Makes the rack differ from the saved one. Without this, an overwrite by mistake
             // would write the same content and go unnoticed.
             rig.app->controller.removeModule(firstEffect);
             rack.saveClicked();
         },
         [&] { EXPECT_EQ(read("My new Rack"), savedFirst); }},
        {"the same name, overwritten: the program holds the rack as it is now",
         {{1, std::nullopt}, {1, std::nullopt}},
         {question, exists},
         [&] { rack.saveClicked(); },
         [&] {
             EXPECT_NE(read("My new Rack"), savedFirst);
             // The full rack had three effects and one was removed above, so the overwritten
             // program holds two.
             EXPECT_EQ(rig.app->controller.getModelsInModuleBlockProgramBySlotType(type, "My new Rack").size(), 2);
         }},
        {"spaces only: the empty-name error, nothing saved",
         {{1, juce::String("   ")}},
         {question, "Error: Rack name cannot be empty."},
         [&] { rack.saveClicked(); },
         [&] { EXPECT_EQ(rig.app->controller.getModuleBlockProgramNamesBySlotType(type).size(), 1); }},
        {"surrounding spaces are trimmed, for the check and the save",
         {{1, juce::String("  Trimmed  ")}},
         {question},
         [&] { rack.saveClicked(); },
         [&] {
             EXPECT_TRUE(has("Trimmed"));
             EXPECT_FALSE(folder.getChildFile("  Trimmed  .block").exists());
         }},
        {"a name that leaves the folder is refused before the controller sees it",
         {{1, juce::String("../Escaped")}},
         {question, "Error: "},
         [&] { rack.saveClicked(); },
         [&] { EXPECT_FALSE(folder.getParentDirectory().getChildFile("Escaped.block").exists()); }},
        {"a program stored as \"A.BLOCK\" is the one the name \"A\" asks about and overwrites",
         {{1, juce::String("A")}, {1, std::nullopt}},
         {question, "Rack already exists: A Rack named 'A' already exists for the Effect section, do you want to "
                    "overwrite it?"},
         [&] {
             // Stands for a stored program whose extension is in capitals. Its content is a marker
             // that shows later whether this very file was written.
             ASSERT_TRUE(folder.getChildFile("A.BLOCK").replaceWithText("{}"));
             rack.saveClicked();
         },
         [&] {
             // Where file names are case-sensitive, a save under the usual extension would create
             // a second file beside the first, and both would be listed as "A".
             EXPECT_FALSE(folder.getChildFile("A.block").existsAsFile());
             EXPECT_NE(folder.getChildFile("A.BLOCK").loadFileAsString(), "{}");
             int listed = 0;
             for (auto const& n : rig.app->controller.getModuleBlockProgramNamesBySlotType(type))
                 listed += n.toJuceString() == "A" ? 1 : 0;
             EXPECT_EQ(listed, 1);
         }},
        {"a failed save shows the controller's message",
         {{1, juce::String("Blocked")}},
         {question, "Error: "},
         [&] {
             // A folder in the file's place makes the write fail. It does not count as an existing
             // program: the script expects no overwrite question before the error.
             ASSERT_TRUE(folder.getChildFile("Blocked.block").createDirectory());
             rack.saveClicked();
         },
         [&] {
             ASSERT_EQ(boxes.size(), 2u);
             // The table only asks for the beginning "Error: ", which an error without any text
             // would also satisfy.
             EXPECT_GT(boxes[1].length(), juce::String("Error: ").length()) << "with the controller's message";
         }},
        {"Cancel in the name box does nothing",
         {{0, juce::String("Never")}},
         {question},
         [&] { rack.saveClicked(); },
         [&] { EXPECT_FALSE(has("Never")); }},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Reset for each case, so the counts below concern this case alone.
        boxes.clear();
        answers.assign(c.script.begin(), c.script.end());
        c.before();
        c.check();
        // Each box as expected (from its start), and nothing more shown.
        ASSERT_EQ(boxes.size(), c.expectedBoxes.size());
        for (size_t i = 0; i < c.expectedBoxes.size(); ++i)
            EXPECT_TRUE(boxes[i].startsWith(c.expectedBoxes[i])) << boxes[i];
        EXPECT_TRUE(answers.empty()) << "every scripted answer was asked for";
    }
}

TEST_F(BoardAndRackPagesTest, AProgramChosenAfterLoadFillsTheSlotsAndTheWindowsPageShowsItsPanels)
{
    PagesRig rig(Editor::View::Effects);
    auto const type = Sarvik::Slot::Type::Effect;
    // Saved while the rack is still full, so that loading it later has to bring back the module
    // removed below.
    ASSERT_TRUE(rig.app->controller.saveModuleBlockProgramBySlotType(type, "Full").wasOk());
    // A copy of the model, taken before the removal, since the instance cannot be asked
    // afterwards.
    auto const model = rig.at(firstEffect + 1)->getModel();
    rig.app->controller.removeModule(firstEffect + 1);
    rig.editor->refreshAllViews();
    ASSERT_EQ(rig.effects().getEmbeddedPanel(1), nullptr);

    std::unique_ptr<FreeRack> holder;
    FreeRack& rack = rig.addFree(holder, EffectsComponent::referenceWidth, EffectsComponent::referenceHeight);
    rig.click(rack.getLoadButton());
    PedalboardProgramSelectorComponent& selector = rack.getProgramSelector();
    ASSERT_TRUE(selector.isVisible());
    // The true sends the change message that makes the selector filter its list. JUCE delivers it
    // through the message loop, hence the pump before Return is pressed.
    selector.getSearchField().setText("Full", true);
    SarvikTestSupport::pumpFor(20);
    selector.getSearchField().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(SarvikTestSupport::pumpUntil([&] { return !selector.isVisible(); }));
    // Gives messages posted around the closing of the selector time to run before the slots are
    // read.
    SarvikTestSupport::pumpFor(60);
    ASSERT_NE(rig.at(firstEffect + 1), nullptr);
    EXPECT_EQ(rig.at(firstEffect + 1)->getModel(), model);
    EXPECT_EQ(rig.effects().getEmbeddedPanel(1), SarvikModuleEditor::of(rig.at(firstEffect + 1)))
        << "the window refreshed its page";
    EXPECT_TRUE(boxes.empty());
}

// The view that asked is destroyed while its question is still open. The answer that comes
// afterwards must neither reach the dead view nor write the file.
TEST_F(BoardAndRackPagesTest, TheOverwriteQuestionAnsweredAfterTheWindowClosedSavesNothing)
{
    PagesRig rig(Editor::View::Effects);
    auto const type = Sarvik::Slot::Type::Effect;
    // Saved under the name the box proposes, so that accepting it unchanged leads to the overwrite
    // question.
    ASSERT_TRUE(rig.app->controller.saveModuleBlockProgramBySlotType(type, "My new Rack").wasOk());
    juce::File const file = blocksFolder(type).getChildFile("My new Rack.block");
    juce::String const stored = file.loadFileAsString();
    // Makes the rack differ from the stored program, so that a save would show as a changed file.
    rig.app->controller.removeModule(firstEffect);

    struct Case
    {
        char const* what;
        int nameAnswer;
    };
    for (Case const c : {Case{"the name box answered", 1}, Case{"the name box dismissed", 0}})
    {
        SCOPED_TRACE(c.what);
        // Real boxes: each stays open until answered.
        AlertHelper::setTestResponder({});
        std::unique_ptr<FreeRack> holder;
        FreeRack& rack = rig.addFree(holder, EffectsComponent::referenceWidth, EffectsComponent::referenceHeight);
        rack.saveClicked();
        // Index 0 is the topmost modal component, here the box that was just opened.
        juce::Component* box = juce::ModalComponentManager::getInstance()->getModalComponent(0);
        ASSERT_NE(dynamic_cast<juce::AlertWindow*>(box), nullptr);
        // Ends the box as its button would. The callback runs from the message loop, so the pump
        // that follows is what lets the overwrite question appear.
        box->exitModalState(c.nameAnswer);
        SarvikTestSupport::pumpFor(20);
        if (c.nameAnswer == 1)
        {
            juce::Component* question = juce::ModalComponentManager::getInstance()->getModalComponent(0);
            ASSERT_NE(dynamic_cast<juce::AlertWindow*>(question), nullptr) << "the overwrite question";
            // Closing the window may delete the question along with it. The safe pointer then
            // becomes null, and a plain one would dangle.
            juce::Component::SafePointer<juce::Component> live(question);
            holder.reset();
            rig.close();
            // A question that survived the window is answered with yes, the answer that would save
            // if anything still acted on it.
            if (live != nullptr)
                live->exitModalState(1);
            SarvikTestSupport::pumpFor(20);
        }
        else
        {
            holder.reset();
            rig.close();
        }
        EXPECT_EQ(file.loadFileAsString(), stored) << "nothing saved";
        // A box left open would also be the topmost one in the next round and be taken for its
        // name box.
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        // Both branches closed the window, and the next round needs one to add its rack to.
        rig.show(Editor::View::Effects);
    }
}

TEST_F(BoardAndRackPagesTest, ScrollButtonsFollowThePositionAndRepeatWhileHeld)
{
    PagesRig rig;
    std::unique_ptr<FreeBoard> holder;
    // Half as wide as its content: the board scrolls.
    FreeBoard& board = rig.addFree(holder, 720, StompboxesComponent::referenceHeight);
    juce::ScrollBar& bar = board.getScrollBar();
    // Runs an idle pass first, since that is when the buttons are shown or hidden, and then gives
    // both as one text: "-/forward" means that only the forward button shows.
    auto state = [&] {
        board.idle(true);
        return juce::String(board.getScrollBackButton().isVisible() ? "back" : "-") + "/"
               + (board.getScrollForwardButton().isVisible() ? "forward" : "-");
    };
    struct Case
    {
        char const* what;
        std::function<void()> act;
        char const* expected;
    };
    // The cases follow on from each other. The end is reached by asking for position 1440, the
    // content's full width, which the viewport limits to 1440 - 720 = 720. The selector is opened
    // there, and "back/-" after it closes shows that the position was kept.
    std::vector<Case> const cases{
        {"at the start", [] {}, "-/forward"},
        {"one step on",
         [&] {
             board.scrollBy(1);
             SarvikTestSupport::pumpFor(20);
         },
         "back/forward"},
        {"at the end", [&] { board.getViewport().setViewPosition(board.getContent().getWidth(), 0); }, "back/-"},
        {"while the model selector is open",
         [&] {
             board.getContent().openModelSelector(0);
             EXPECT_EQ(board.getContent().getModelSelector().getSlotId(), Sarvik::Slot::Stompbox1);
             // While the selector is open, dragging and the scroll bar are off as well as the
             // buttons, so the board stays where it is beneath it.
             EXPECT_EQ(board.getViewport().getScrollOnDragMode(), juce::Viewport::ScrollOnDragMode::never);
             EXPECT_FALSE(board.getViewport().isHorizontalScrollBarShown());
         },
         "-/-"},
        {"after it closed",
         [&] {
             board.getContent().getModelSelector().closeSelector();
             // Its change message arrives through the message loop.
             EXPECT_TRUE(SarvikTestSupport::pumpUntil(
                 [&] { return board.getViewport().getScrollOnDragMode() == juce::Viewport::ScrollOnDragMode::all; }));
             EXPECT_EQ(board.getViewport().getScrollOnDragMode(), juce::Viewport::ScrollOnDragMode::all);
             EXPECT_TRUE(board.getViewport().isHorizontalScrollBarShown());
             EXPECT_FALSE(board.getViewport().isVerticalScrollBarShown());
         },
         "back/-"},
        {"back at the start", [&] { board.getViewport().setViewPosition(0, 0); }, "-/forward"},
    };
    for (Case const& c : cases)
    {
        c.act();
        EXPECT_EQ(state(), c.expected) << c.what;
    }
    EXPECT_EQ(board.getScrollBackButton().getAlpha(), 0.6f);
    EXPECT_TRUE(board.getScrollForwardButton().getProperties().contains(
        SarvikLookAndFeelImpl::Properties::Buttons::FullyRounded));

    // Held, the forward button repeats every 10 ms: many steps, far more than a click's one.
    ASSERT_GT(bar.getSingleStepSize(), 0.0);
    juce::ComponentPeer& peer = *rig.editor->getPeer();
    // The peer takes positions within the window, whereas the pointer itself is placed in screen
    // coordinates below; both are the centre of the same button.
    juce::Point<float> const at = rig.editor
                                      ->getLocalPoint(&board.getScrollForwardButton(),
                                                      board.getScrollForwardButton().getLocalBounds().getCentre())
                                      .toFloat();
    // The repeat asks where the pointer really is: it is put over the button.
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition(
        board.getScrollForwardButton().getScreenBounds().getCentre().toFloat());
    // The three events need rising times. Starting 100 seconds ahead keeps them later than events
    // stamped with the current time.
    auto const t = juce::Time::currentTimeMillis() + 100000;
    // A move without buttons comes first, so the button knows the pointer is over it before the
    // press arrives.
    peer.handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, {}, 1.0f, 0.0f, t);
    peer.handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at,
                          juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, t + 10);
    // Held until it has repeated (a slow build's message loop runs the repeat timer less often than
    // every 10 ms; without a repeat the hold ends after five seconds at the click's one step).
    SarvikTestSupport::pumpFor(300);
    for (int waited = 0; waited < 5000 && bar.getCurrentRangeStart() / bar.getSingleStepSize() < 5.0; waited += 50)
        SarvikTestSupport::pumpFor(50);
    // Sent even when the wait ran out, so the button is not still held down when the view is
    // destroyed.
    peer.handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, {}, 1.0f, 0.0f, t + 6000);
    SarvikTestSupport::pumpFor(20);
    // The last case went back to the start, so the bar's position is the distance scrolled since.
    // For instance, a position of 80 with a step of 16 is 5 steps.
    double const steps = bar.getCurrentRangeStart() / bar.getSingleStepSize();
    EXPECT_GE(steps, 5.0) << "start " << bar.getCurrentRangeStart() << ", step " << bar.getSingleStepSize();
}

//==================================================================================================
// Snapshots

TEST_F(BoardAndRackPagesTest, SnapshotsOfBothPagesAndARackWithAnEmptyPosition)
{
    PagesRig rig;
    SarvikTestSupport::forEachViewAtScales(
        *rig.editor, {0.75, 1.0}, [&](juce::Image const& image, juce::String const& name, double) {
            if (name.startsWith("stomps_") || name.startsWith("effects_"))
            {
                // Only these two pages are kept, though the helper renders each view at both
                // scales.
                EXPECT_TRUE(SarvikTestSupport::writeSnapshot("board_rack_pages", name, image)) << name;
            }
        });
    rig.app->controller.removeModule(firstEffect + 1);
    rig.editor->refreshAllViews();
    rig.show(Editor::View::Effects);
    rig.editor->idle(true);
    EXPECT_EQ(rig.effects().getEmbeddedPanel(1), nullptr);
    EXPECT_TRUE(SarvikTestSupport::writeSnapshot("board_rack_pages", "effects_empty_second",
                                                 SarvikTestSupport::render(*rig.editor)));

    // The free-positions views show their swap, remove, Load and Save buttons.
    std::unique_ptr<FreeRack> rack;
    rig.addFree(rack, EffectsComponent::referenceWidth, EffectsComponent::referenceHeight);
    // Called directly to leave a swap pending; the idle pass after it colours the buttons before
    // the picture is taken.
    rack->getContent().swapClicked(0);
    rack->idle(true);
    EXPECT_EQ(rack->getContent().getPendingSwapPosition(), 0);
    EXPECT_TRUE(SarvikTestSupport::writeSnapshot("board_rack_pages", "free_rack_swap_pending",
                                                 SarvikTestSupport::render(*rig.editor)));
    // Takes the rack off the window, or it would still be in the picture of the board.
    rack.reset();
    std::unique_ptr<FreeBoard> board;
    rig.addFree(board, StompboxesComponent::referenceWidth, StompboxesComponent::referenceHeight);
    rig.show(Editor::View::Stomps);
    board->idle(true);
    // Confirms that the picture is of free positions, as the shipped page hides this button.
    EXPECT_TRUE(board->getSaveButton().isVisible());
    EXPECT_TRUE(
        SarvikTestSupport::writeSnapshot("board_rack_pages", "free_board", SarvikTestSupport::render(*rig.editor)));
}
