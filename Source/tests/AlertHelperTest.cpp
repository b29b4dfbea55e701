// Alert boxes: every box kind answered through key presses and clicks on a real window, the custom
// body's layout and focus, the null-parent fallback, a parent deleted under an open box, the test
// responder, and the window constrainer over a given display area. Boxes need a display (run under
// xvfb-run -a); the constrainer and the responder do not.

#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/tests/support/AlertFixtures.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
using SarvikTestSupport::haveDisplay;
using SarvikTestSupport::NullProcessor;

/** Pumps the message loop until the condition holds or the time (ms) is over. */
bool pumpUntil(std::function<bool()> const& condition, int maxMs = 3000)
{
    return SarvikTestSupport::pumpUntil(condition, maxMs);
}

/** An editor of the plug-in's reference size in the application look. */
struct TestEditor : SarvikTestSupport::PluginSizedEditor
{
    explicit TestEditor(juce::AudioProcessor& p) : PluginSizedEditor(p, Background::theme) {}
};

/** The editor on the desktop, so boxes in it get key presses and clicks through its peer. */
struct EditorWindow
{
    // Declared before the editor, which refers to it: members are destroyed in reverse order, so
    // the processor outlives the editor.
    NullProcessor processor;
    std::unique_ptr<TestEditor> editor = std::make_unique<TestEditor>(processor);

    EditorWindow()
    {
        // This creates the native peer that peer() dereferences, so it has to come before any key
        // press or click.
        editor->addToDesktop(0);
        editor->setVisible(true);
        editor->toFront(true);
    }
    ~EditorWindow()
    {
        if (editor != nullptr)
            editor->removeFromDesktop();
    }

    juce::ComponentPeer& peer() { return *editor->getPeer(); }

    // Goes in at the peer, as a real key would, so focus and modality decide which component
    // receives it. Tests that depend on a focused field must wait for that focus first.
    void press(juce::KeyPress const& key) { peer().handleKeyPress(key); }

    void click(juce::Component& target)
    {
        // The editor is the top-level component, so a point in its coordinates is also a point in
        // the peer's.
        auto const position = editor->getLocalPoint(&target, target.getLocalBounds().getCentre()).toFloat();
        auto const t = juce::Time::currentTimeMillis();
        auto const none = juce::ModifierKeys();
        auto const left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
        // A move onto the target, a press 10 ms later and a release at 20 ms, all at one position:
        // the button sees the mouse arrive, go down and come up inside it, which makes a click.
        for (auto [mods, dt] : {std::pair{none, 0}, std::pair{left, 10}, std::pair{none, 20}})
            peer().handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    t + dt);
    }
};

// Looks at direct children and compares the whole caption; null when no button has it, so callers
// check before clicking or rely on a caption already confirmed.
juce::TextButton* buttonOf(juce::AlertWindow& window, juce::String const& text)
{
    for (juce::Component* c : window.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*>(c); b != nullptr && b->getButtonText() == text)
            return b;
    return nullptr;
}

// The caller gets an unowned field and has to hand it to a body. Its 220 × 32 size feeds the
// layout numbers expected further down, and the text is set without notifying listeners.
juce::TextEditor* makeField(juce::String const& text)
{
    auto* field = new juce::TextEditor();
    field->setSize(220, 32);
    field->setText(text, false);
    return field;
}

enum class Kind
{
    message,
    okCancel,
    yesNoCancel,
    custom
};

/** Shows a box of the kind in the editor; the result lands in `result` (-1 until then). */
juce::AlertWindow* showBox(Kind kind, juce::Component& parent, int& result, juce::TextEditor** fieldOut = nullptr)
{
    // The callback writes through a reference, so the caller's variable has to outlive the box.
    // The tests ensure this by waiting for the box to go before the variable leaves scope.
    auto* callback = juce::ModalCallbackFunction::create([&result](int r) { result = r; });
    switch (kind)
    {
        case Kind::message:
            return AlertHelper::showMessageBox(juce::MessageBoxIconType::WarningIcon, "Saving failed",
                                               "The bank file could not be written.", "Close", &parent, callback);
        case Kind::okCancel:
            return AlertHelper::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, "Overwrite preset",
                                                "A preset of this name exists. Overwrite it?", "Overwrite", "Cancel",
                                                &parent, callback);
        case Kind::yesNoCancel:
            return AlertHelper::showYesNoCancelBox(juce::MessageBoxIconType::QuestionIcon, "Unsaved changes",
                                                   "Save the changes of the current preset?", "Yes", "No", "Cancel",
                                                   &parent, callback);
        case Kind::custom:
        {
            // Neither the body nor its field is freed here: both go along with the box, which the
            // test that deletes the parent confirms.
            auto* body = new AlertHelper::CustomComponentsContainer();
            juce::TextEditor* const field = makeField("Crunch Lead");
            body->addCustomComponent(field, "Preset name", true);
            // Set for the custom kind alone; for the others the caller's pointer keeps its value,
            // so callers start it at null.
            if (fieldOut != nullptr)
                *fieldOut = field;
            return AlertHelper::showOkCancelBoxWithCustomComponent(
                juce::MessageBoxIconType::QuestionIcon, "Rename preset", "Enter a new name.", "Rename", "Cancel", body,
                &parent, callback, &parent.getLookAndFeel());
        }
    }
    return nullptr;
}
} // namespace

TEST(AlertHelper, EveryBoxKindAnswersKeysAndClicksWithItsResult)
{
    if (!haveDisplay())
        GTEST_SKIP() << "alert windows need a display (run under xvfb-run -a)";
    struct Case
    {
        Kind kind;
        char const* how; // a key or a button's text
        int expected;
    };
    // Return acts as the first button and escape as cancelling. The first button gives 1 and
    // Cancel gives 0, while No gives 2 although it stands in the middle. A message box has one
    // button and gives 0 however it is closed.
    std::vector<Case> const cases = {
        {Kind::message, "return", 0},  {Kind::message, "escape", 0},     {Kind::message, "Close", 0},
        {Kind::okCancel, "return", 1}, {Kind::okCancel, "escape", 0},    {Kind::okCancel, "Overwrite", 1},
        {Kind::okCancel, "Cancel", 0}, {Kind::yesNoCancel, "return", 1}, {Kind::yesNoCancel, "escape", 0},
        {Kind::yesNoCancel, "Yes", 1}, {Kind::yesNoCancel, "No", 2},     {Kind::yesNoCancel, "Cancel", 0},
        {Kind::custom, "return", 1},   {Kind::custom, "escape", 0},      {Kind::custom, "Rename", 1},
        {Kind::custom, "Cancel", 0},
    };
    // One editor serves all the cases, so each box has to be gone before the next opens; otherwise
    // a key could reach the wrong one.
    EditorWindow window;
    for (auto const& c : cases)
    {
        // Names the failing row by kind number and action, such as "1 return" for the OK and
        // Cancel box.
        SCOPED_TRACE(juce::String(static_cast<int>(c.kind)) + " " + c.how);
        // No box answers -1, so a callback that did not run can be told from a cancel, which gives
        // 0.
        int result = -1;
        juce::TextEditor* field = nullptr;
        // The safe pointer turns null when the box is deleted, which is how the test sees the end
        // of a box it does not own.
        juce::Component::SafePointer<juce::AlertWindow> const box(showBox(c.kind, *window.editor, result, &field));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getParentComponent(), window.editor.get());
        EXPECT_TRUE(box->isVisible());
        EXPECT_TRUE(box->isCurrentlyModal());
        if (c.kind == Kind::custom)
        {
            // Focus arrives through the message loop, not during the call that shows the box.
            // Without this wait the key could be sent before the field has it, and the case would
            // not prove that return and escape work from inside a text field.
            ASSERT_TRUE(pumpUntil([&] { return field->hasKeyboardFocus(false); })) << "the field takes the keys";
        }
        juce::String const how(c.how);
        if (how == "return")
            window.press(juce::KeyPress(juce::KeyPress::returnKey));
        else if (how == "escape")
            window.press(juce::KeyPress(juce::KeyPress::escapeKey));
        else
        {
            juce::TextButton* const button = buttonOf(*box, how);
            ASSERT_NE(button, nullptr);
            window.click(*button);
        }
        // Deletion also happens through the message loop, so it is waited for. The result is read
        // afterwards, when the callback has had its turn.
        EXPECT_TRUE(pumpUntil([&] { return box == nullptr; })) << "the box is deleted once answered";
        EXPECT_EQ(result, c.expected);
    }
}

TEST(AlertHelper, NoHasNoShortcutAndTheBoxAddsNoTextOfItsOwn)
{
    if (!haveDisplay())
        GTEST_SKIP() << "alert windows need a display (run under xvfb-run -a)";
    EditorWindow window;
    int result = -1;
    juce::Component::SafePointer<juce::AlertWindow> const box(showBox(Kind::yesNoCancel, *window.editor, result));
    ASSERT_NE(box, nullptr);
    juce::StringArray texts;
    for (juce::Component* c : box->getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*>(c))
            texts.add(b->getButtonText());
    // Compares the complete list in order, so an added button, a changed caption or a shortcut
    // hint in a caption fails here.
    EXPECT_EQ(texts, juce::StringArray({"Yes", "No", "Cancel"}));
    // The first letter of "No" and the space bar are the likely keys to trigger a button by
    // accident.
    window.press(juce::KeyPress('n'));
    window.press(juce::KeyPress(juce::KeyPress::spaceKey));
    // An answer would come through the message loop, so it gets 60 ms to show up before the box is
    // declared still open.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(60);
    EXPECT_NE(box, nullptr) << "no other key answers";
    EXPECT_EQ(result, -1);
    // The same box still answers a click after the ignored keys, so they left it working.
    window.click(*buttonOf(*box, "No"));
    EXPECT_TRUE(pumpUntil([&] { return box == nullptr; }));
    EXPECT_EQ(result, 2);
}

TEST(AlertHelper, CustomBodyStacksCaptionsAndFieldsAndFocusesTheChosenFieldWithItsTextSelected)
{
    if (!haveDisplay())
        GTEST_SKIP() << "alert windows need a display (run under xvfb-run -a)";
    EditorWindow window;
    auto* body = new AlertHelper::CustomComponentsContainer();
    EXPECT_EQ(body->getBounds(), juce::Rectangle<int>()) << "starts empty and of size 0 × 0";
    juce::TextEditor* const bank = makeField("Factory");
    juce::TextEditor* const name = makeField("Crunch Lead");
    body->addCustomComponent(bank, "Bank", false);
    body->addCustomComponent(name, "Preset name", true);
    // A field that was not added to the body: looking up its caption has to give null, just as a
    // null pointer does.
    juce::TextEditor foreign;
    EXPECT_EQ(body->getAssociatedLabel(&foreign), nullptr);
    EXPECT_EQ(body->getAssociatedLabel(nullptr), nullptr);
    ASSERT_NE(body->getAssociatedLabel(name), nullptr);
    EXPECT_EQ(body->getAssociatedLabel(name)->getText(), juce::String("Preset name"));

    int result = -1;
    juce::Component::SafePointer<juce::AlertWindow> const box(AlertHelper::showOkCancelBoxWithCustomComponent(
        juce::MessageBoxIconType::QuestionIcon, "Save preset", "Choose the bank and the name.", "Save", "Cancel", body,
        window.editor.get(), juce::ModalCallbackFunction::create([&result](int r) { result = r; }),
        &window.editor->getLookAndFeel()));
    ASSERT_NE(box, nullptr);
    // The body becomes a child of the box itself, so the positions checked below are relative to
    // the body, not to the editor.
    EXPECT_EQ(body->getParentComponent(), box.getComponent());
    EXPECT_EQ(body->getHeight(), 160) << "48 + 2 × (32 + 24)";
    EXPECT_GE(body->getWidth(), static_cast<int>(0.8 * box->getWidth()));
    // The first caption starts at 8 and its field 24 lower, at 32, ending at 64. After a gap of 8
    // the second pair repeats this at 72 and 96, ending at 128, which leaves 32 of the 160 below.
    EXPECT_EQ(body->getAssociatedLabel(bank)->getY(), 8);
    EXPECT_EQ(bank->getY(), 32);
    EXPECT_EQ(body->getAssociatedLabel(name)->getY(), 72);
    EXPECT_EQ(name->getY(), 96);
    // A caption takes its field's width. As both are centred in the body, caption and field share
    // their left edge.
    EXPECT_EQ(body->getAssociatedLabel(name)->getWidth(), 220);
    EXPECT_EQ(bank->getBounds().getCentreX(), body->getWidth() / 2);
    EXPECT_EQ(body->getAssociatedLabel(bank)->getBounds().getCentreX(), body->getWidth() / 2);
    // The box is a child of the editor, so its bounds compare with the editor's local bounds. One
    // pixel of distance is allowed for halving odd sizes in whole numbers.
    EXPECT_TRUE(box->getBounds().getCentre().getDistanceFrom(window.editor->getLocalBounds().getCentre()) <= 1)
        << "centred";

    // The focus follows the flag given to addCustomComponent, not the order: the bank field was
    // added first, but with false.
    ASSERT_TRUE(pumpUntil([&] { return name->hasKeyboardFocus(false); }));
    EXPECT_FALSE(bank->hasKeyboardFocus(false));
    EXPECT_EQ(name->getHighlightedRegion(), juce::Range<int>(0, name->getTotalNumChars())) << "the whole text selected";
    // Taken before any typing, so the picture shows the selection.
    Sarvik::testing::writeSnapshot(*window.editor, "two_fields");

    // Typing replaces the selection and is handed over as typed.
    window.press(juce::KeyPress('x', {}, 'x'));
    // The text is "x" and not "Crunch Leadx" because the selection covered all of it. The key
    // press carries the character a second time as its text, which is what a text editor inserts.
    EXPECT_EQ(name->getText(), juce::String("x"));
    window.press(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(pumpUntil([&] { return box == nullptr; }));
    EXPECT_EQ(result, 1);
}

TEST(AlertHelper, EachBoxKindOverAnEditorSizedParent)
{
    if (!haveDisplay())
        GTEST_SKIP() << "alert windows need a display (run under xvfb-run -a)";
    EditorWindow window;
    struct Shot
    {
        Kind kind;
        char const* name;
    };
    // The names double as the snapshot names, so they have to differ from each other and from the
    // one used in the test above.
    for (auto const& shot : {Shot{Kind::message, "message"}, Shot{Kind::okCancel, "ok_cancel"},
                             Shot{Kind::yesNoCancel, "yes_no_cancel"}, Shot{Kind::custom, "custom_body"}})
    {
        int result = -1;
        juce::Component::SafePointer<juce::AlertWindow> const box(showBox(shot.kind, *window.editor, result));
        ASSERT_NE(box, nullptr);
        // Lets pending layout, focus and repaint messages run before the picture is made.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(120);
        juce::Image const image = Sarvik::testing::render(*window.editor);
        // The box is drawn over the editor: its middle differs from the editor's own background.
        auto const centre = box->getBounds().getCentre();
        // Samples the middle column 4 pixels below the box's top edge. The box's bounds are in
        // editor coordinates, and so is the image, so no conversion is needed.
        EXPECT_NE(Sarvik::testing::argbAt(image, centre.x, box->getY() + 4),
                  SarvikLookAndFeel::getThemeBackgroundColour().getARGB())
            << shot.name;
        Sarvik::testing::writeSnapshot(*window.editor, shot.name);
        // Ends the box without a key or button; the 0 still travels through the callback, and the
        // box is deleted as after a normal answer.
        box->exitModalState(0);
        EXPECT_TRUE(pumpUntil([&] { return box == nullptr; }));
        EXPECT_EQ(result, 0);
    }
}

TEST(AlertHelper, ParentDeletedWhileTheBoxIsOpenFreesBoxBodyAndCallbackWithoutCallingIt)
{
    if (!haveDisplay())
        GTEST_SKIP() << "alert windows need a display (run under xvfb-run -a)";
    // Records its own end. The flags live in the test because the object is gone by the time they
    // are read.
    struct Watched : juce::ModalComponentManager::Callback
    {
        bool* called;
        bool* destroyed;
        Watched(bool* c, bool* d) : called(c), destroyed(d) {}
        ~Watched() override { *destroyed = true; }
        void modalStateFinished(int) override { *called = true; }
    };
    // Once with plain text and once with a custom body, since the body and its field are further
    // objects that have to go with the box.
    for (Kind const kind : {Kind::okCancel, Kind::custom})
    {
        // Held by pointer so that the window can be destroyed in the middle of the test while the
        // watchers live on.
        auto window = std::make_unique<EditorWindow>();
        bool called = false, destroyed = false;
        juce::AlertWindow* raw = nullptr;
        // Stays null for the plain kind, where the last check then holds by itself.
        juce::Component::SafePointer<juce::Component> field;
        if (kind == Kind::custom)
        {
            auto* body = new AlertHelper::CustomComponentsContainer();
            auto* f = makeField("Crunch Lead");
            body->addCustomComponent(f, "Preset name", true);
            field = f;
            raw = AlertHelper::showOkCancelBoxWithCustomComponent(juce::MessageBoxIconType::QuestionIcon, "Rename", "",
                                                                  "Rename", "Cancel", body, window->editor.get(),
                                                                  new Watched(&called, &destroyed));
        }
        else
            raw = AlertHelper::showOkCancelBox(juce::MessageBoxIconType::WarningIcon, "Delete", "", "Delete", "Cancel",
                                               window->editor.get(), new Watched(&called, &destroyed));
        // Made while the box exists: a safe pointer has to be attached before the deletion it
        // should notice.
        juce::Component::SafePointer<juce::AlertWindow> const box(raw);
        ASSERT_NE(box, nullptr);
        window.reset(); // the editor closes with its box open
        // The modal manager lets go of the callback from the message loop, so this needs pumping.
        // The checks after it rely on that wait.
        EXPECT_TRUE(pumpUntil([&] { return destroyed; })) << "the callback is freed";
        EXPECT_FALSE(called) << "and never told a result";
        EXPECT_EQ(box, nullptr) << "the box is freed";
        EXPECT_EQ(field, nullptr) << "the body is freed";
    }
}

TEST(AlertHelper, ExtraHeightAndAKeptWindow)
{
    if (!haveDisplay())
        GTEST_SKIP() << "alert windows need a display (run under xvfb-run -a)";
    EditorWindow window;
    int result = -1;
    // Uses the same title, message and buttons as the kept box below, so their heights differ by
    // the extra height alone.
    juce::Component::SafePointer<juce::AlertWindow> plain(showBox(Kind::okCancel, *window.editor, result));
    // Read before the box is dismissed, as it is deleted afterwards.
    int const plainHeight = plain->getHeight();
    plain->exitModalState(0);
    ASSERT_TRUE(pumpUntil([&] { return plain == nullptr; }));

    // Kept: the answer arrives, the window leaves the parent and stays the caller's.
    std::unique_ptr<juce::AlertWindow> kept(AlertHelper::showOkCancelBox(
        juce::MessageBoxIconType::QuestionIcon, "Overwrite preset", "A preset of this name exists. Overwrite it?",
        "Overwrite", "Cancel", window.editor.get(),
        juce::ModalCallbackFunction::create([&result](int r) { result = r; }), nullptr, true, 40));
    ASSERT_NE(kept, nullptr);
    // The last two arguments above keep the window alive and add 40 pixels, so a plain box of
    // height 200 would mean 240 here.
    EXPECT_EQ(kept->getHeight(), plainHeight + 40);
    window.press(juce::KeyPress(juce::KeyPress::returnKey));
    // The plain box left 0 in the result, so a 1 can come from the kept box alone. Waiting for the
    // box to vanish would not work here, since it is not deleted.
    ASSERT_TRUE(pumpUntil([&] { return result == 1; }));
    // The callback may run before the window has left its parent, so the loop gets a little more
    // time before that is checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(kept->getParentComponent(), nullptr);
    EXPECT_FALSE(kept->isCurrentlyModal());
}

TEST(AlertHelper, NullParentFallsBackToTheActiveEditorElseFailsWithoutABox)
{
    int result = -1;
    bool destroyed = false;
    // Reports both the result and its own deletion, because the failing call must deliver one and
    // also free the callback.
    struct Watched : juce::ModalComponentManager::Callback
    {
        int* result;
        bool* destroyed;
        Watched(int* r, bool* d) : result(r), destroyed(d) {}
        ~Watched() override { *destroyed = true; }
        void modalStateFinished(int r) override { *result = r; }
    };
    // No editor anywhere: no box, the failed result at once, and nothing kept.
    auto* body = new AlertHelper::CustomComponentsContainer();
    // Held by a safe pointer from the start: the body takes the field over, and the test later
    // checks that both went with the failed call.
    juce::Component::SafePointer<juce::Component> const field(makeField("x"));
    body->addCustomComponent(field.getComponent(), "Name", true);
    EXPECT_EQ(AlertHelper::showOkCancelBoxWithCustomComponent(juce::MessageBoxIconType::QuestionIcon, "t", "m", "OK",
                                                              "Cancel", body, nullptr,
                                                              new Watched(&result, &destroyed)),
              nullptr);
    // No message loop runs between the call and these checks, so the result and the clean-up must
    // have happened before the call returned.
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(field, nullptr);
    // A missing parent combined with a missing callback is accepted too.
    EXPECT_EQ(AlertHelper::showMessageBox(juce::MessageBoxIconType::WarningIcon, "t", "m", "Close", nullptr), nullptr);

    // Returns instead of skipping, as the half above has already run and counts without a display.
    if (!haveDisplay())
        return;
    EditorWindow window;
    // The failed call left 0 here; resetting it makes the answer below tell apart from that one.
    result = -1;
    juce::Component::SafePointer<juce::AlertWindow> const box(AlertHelper::showOkCancelBox(
        juce::MessageBoxIconType::WarningIcon, "t", "m", "OK", "Cancel", nullptr, new Watched(&result, &destroyed)));
    ASSERT_NE(box, nullptr);
    // The parent was null, so the box can have found this editor just by looking for the active
    // one.
    EXPECT_EQ(box->getParentComponent(), window.editor.get()) << "shown in the active editor";
    window.press(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(pumpUntil([&] { return box == nullptr; }));
    EXPECT_EQ(result, 1);
}

TEST(AlertHelper, TopLevelEditorIsTheOutermostEditorAmongTheAncestors)
{
    NullProcessor processor;
    // Builds the chain outer, page, inner, field, with one editor nested in another. Nothing is
    // put on the desktop, so this runs without a display.
    TestEditor outer(processor), inner(processor);
    juce::Component page, field, loose;
    outer.addChildComponent(page);
    page.addChildComponent(inner);
    inner.addChildComponent(field);
    EXPECT_EQ(AlertHelper::getTopLevelAudioProcessorEditor(nullptr), nullptr);
    // A component with no editor above it gives null rather than itself.
    EXPECT_EQ(AlertHelper::getTopLevelAudioProcessorEditor(&loose), nullptr);
    EXPECT_EQ(AlertHelper::getTopLevelAudioProcessorEditor(&outer), &outer);
    EXPECT_EQ(AlertHelper::getTopLevelAudioProcessorEditor(&page), &outer);
    // The inner one is an editor itself, yet the outer one is returned: the search does not stop
    // at the first editor it meets.
    EXPECT_EQ(AlertHelper::getTopLevelAudioProcessorEditor(&inner), &outer);
    EXPECT_EQ(AlertHelper::getTopLevelAudioProcessorEditor(&field), &outer);
}

TEST(AlertHelper, TestResponderRecordsEachBoxAndAnswersIt)
{
    std::vector<AlertHelper::Box> boxes;
    juce::String typed;
    // Stands in for the user: the return value becomes the box's result. A box with a body gets 1,
    // one with three buttons gets 2 (No), anything else 0.
    AlertHelper::setTestResponder([&](AlertHelper::Box& box) {
        // Copied, since the reference belongs to the call in progress and the checks come after
        // both calls.
        boxes.push_back(box);
        if (box.body != nullptr)
        {
            // Index 0 is the first component added to the body, here the name field.
            auto* field = dynamic_cast<juce::TextEditor*>(box.body->getCustomComponent(0));
            field->setText("../Evil Name", false); // handed over as typed; callers validate
            return 1;
        }
        return box.buttons.size() == 3 ? 2 : 0;
    });
    juce::Component parent;
    int result = -1;
    EXPECT_EQ(AlertHelper::showYesNoCancelBox(juce::MessageBoxIconType::QuestionIcon, "Unsaved changes", "Save?", "Yes",
                                              "No", "Cancel", &parent,
                                              juce::ModalCallbackFunction::create([&](int r) { result = r; })),
              nullptr);
    // Checked straight after the call: with a responder set the callback runs before the function
    // returns, so no message loop is needed.
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(parent.getChildren().isEmpty()) << "no window made";

    auto* body = new AlertHelper::CustomComponentsContainer();
    juce::TextEditor* const field = makeField("Old");
    body->addCustomComponent(field, "Name", true);
    AlertHelper::showOkCancelBoxWithCustomComponent(juce::MessageBoxIconType::QuestionIcon, "Rename",
                                                    "New name:", "Rename", "Cancel", body, &parent,
                                                    juce::ModalCallbackFunction::create([&, field](int r) {
                                                        result = r;
                                                        // Read inside the callback, while the body is still
                                                        // there; after the call the test makes no use of the
                                                        // field.
                                                        typed = field->getText();
                                                    }));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(typed, juce::String("../Evil Name"));
    // The responder holds references to local variables, so it has to be removed before they go.
    // Doing it ahead of the ASSERT below means an early return cannot leave it installed.
    AlertHelper::setTestResponder({});

    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].icon, juce::MessageBoxIconType::QuestionIcon);
    EXPECT_EQ(boxes[0].title, juce::String("Unsaved changes"));
    EXPECT_EQ(boxes[0].message, juce::String("Save?"));
    EXPECT_EQ(boxes[0].buttons, juce::StringArray({"Yes", "No", "Cancel"}));
    EXPECT_EQ(boxes[1].buttons, juce::StringArray({"Rename", "Cancel"}));
}

TEST(ScreenAwareComponentBoundsConstrainer, KeepsTheWindowWithinTheDisplaysUsableAreaAndItsMaximum)
{
    // Starts at y 30 and is 770 high, so a size taken from anything but the usable area would show
    // up in the numbers.
    juce::Rectangle<int> const usable(0, 30, 1280, 770);
    std::vector<juce::Rectangle<int>> asked;
    // Replaces the display lookup and notes each rectangle it is asked about, so the test can also
    // check which one was used.
    auto area = [&](juce::Rectangle<int> const& r) -> std::optional<juce::Rectangle<int>> {
        asked.push_back(r);
        return usable;
    };
    struct Case
    {
        float fraction;
        juce::Rectangle<int> proposed;
        int maxWidth, maxHeight;
    };
    // The proposal of 2400 × 1400 is cut to the full area, 1280 × 770, and with a fraction of 0.5
    // to half of it, 640 × 385. The third, 1000 × 600, fits and comes back unchanged.
    for (auto const& c : {Case{1.0f, {0, 30, 2400, 1400}, 1280, 770}, Case{0.5f, {0, 30, 2400, 1400}, 640, 385},
                          Case{1.0f, {0, 30, 1000, 600}, 1000, 600}})
    {
        ScreenAwareComponentBoundsConstrainer constrainer(c.fraction, area);
        constrainer.setSizeLimits(200, 100, 3200, 1800);
        juce::Rectangle<int> bounds = c.proposed;
        // The four flags stand for the top, left, bottom and right edges: this is a drag of the
        // lower right corner, so any cut shortens the width and height and leaves the top left in
        // place.
        constrainer.checkBounds(bounds, {0, 30, 800, 450}, {}, false, false, true, true);
        EXPECT_EQ(bounds.getWidth(), c.maxWidth);
        EXPECT_EQ(bounds.getHeight(), c.maxHeight);
        // The display's limit holds for one check and is not written into the settings. Otherwise
        // a window moved from a small display to a larger one would keep the small maximum.
        EXPECT_EQ(constrainer.getMaximumWidth(), 3200) << "the configured maximum is kept";
        EXPECT_EQ(constrainer.getMaximumHeight(), 1800);
        EXPECT_EQ(constrainer.getMinimumWidth(), 200);
    }
    // An empty proposal finds its display through the previous bounds.
    asked.clear();
    ScreenAwareComponentBoundsConstrainer constrainer(1.0f, area);
    // With no width or height this rectangle lies on no display in a useful way, so the lookup has
    // to fall back on the previous bounds.
    juce::Rectangle<int> bounds(5, 5, 0, 0);
    constrainer.checkBounds(bounds, {10, 40, 800, 450}, {}, false, false, true, true);
    // The list was cleared after the cases above, so this one entry belongs to the call just made.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], juce::Rectangle<int>(10, 40, 800, 450));
    // No display holds the rectangle: only the configured limits apply.
    ScreenAwareComponentBoundsConstrainer nowhere(1.0f,
                                                  [](auto const&) { return std::optional<juce::Rectangle<int>>(); });
    nowhere.setSizeLimits(200, 100, 3200, 1800);
    bounds = {0, 0, 2400, 1400};
    nowhere.checkBounds(bounds, {0, 0, 800, 450}, {}, false, false, true, true);
    // 2400 is below the configured 3200, so without a display area it passes uncut; the first case
    // cut the same width to 1280.
    EXPECT_EQ(bounds.getWidth(), 2400);

    // The desktop's own displays, when there is one.
    if (auto const* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        ScreenAwareComponentBoundsConstrainer desktop(1.0f);
        // Limits far above any proposal here, so that the display's usable area is what decides.
        desktop.setSizeLimits(200, 100, 100000, 100000);
        juce::Rectangle<int> const user = display->userArea;
        // Three times the usable size in both directions, so both have to be cut back, whatever
        // display the test runs on.
        bounds = user.withSize(user.getWidth() * 3, user.getHeight() * 3);
        desktop.checkBounds(bounds, user.withSize(400, 300), {}, false, false, true, true);
        EXPECT_EQ(bounds.getWidth(), user.getWidth());
        EXPECT_EQ(bounds.getHeight(), user.getHeight());
        EXPECT_EQ(desktop.getMaximumWidth(), 100000);
    }
}

int main(int argc, char** argv)
{
    return Sarvik::testing::runTestsWithJuce(argc, argv);
}
