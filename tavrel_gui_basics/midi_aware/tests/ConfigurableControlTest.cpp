// The configuration menu and MIDI learn of the controls: mouse routing by raw modifier flags,
// the learn items and their requests, the item checker, the learn alert's results, and learning
// through the host bridge.

#include "tavrel_gui_basics/midi_aware/ConfigurableControl.h"
#include "tavrel_gui_basics/midi_aware/SliderMidiAware.h"
#include "tavrel_gui_basics/midi_aware/tests/MouseEvents.h"
#include "tavrel_gui_basics/tests/support/WidgetTestSupport.h"

#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "tavrel_audio/juce_tests/MidiBridgeFixture.h"
#include "tavrel_audio/juce_tests/WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace MidiAwareTesting;
using Tavrel::testing::cc;

namespace
{
// Lets tests that open real windows skip on a headless machine instead of failing there.
bool hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

/** Runs the message loop in short rounds until the condition holds (at most about two seconds). */
template <typename Condition>
bool pumpUntil(Condition condition)
{
    // The condition is tested before each 10 ms round, so one that already holds returns without
    // pumping. Once true it is called again for the return value, so a condition with side effects
    // must stand a second call.
    for (int i = 0; i < 200 && !condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return condition();
}

/** Records the learn requests it receives. */
struct RecordingListener : MidiLearnListener
{
    // Stores copies, so a test can inspect a request after the slider that sent it has gone.
    std::vector<MidiLearnRequest> requests;
    void onMidiLearn(MidiLearnRequest const& request) override { requests.push_back(request); }
};

/** A slider that counts the menus it would open instead of opening them. */
struct CountingSlider : SliderMidiAware, juce::Slider::Listener
{
    // Overriding showConfigurationPopup lets the real mouse handlers run without a display, while
    // dragsStarted tells whether a press got through to juce::Slider.
    int menusShown = 0;
    int dragsStarted = 0;
    CountingSlider() : SliderMidiAware(juce::Slider::LinearVertical, "slider")
    {
        setBounds(0, 0, 40, 250);
        // A known start value, set before the listener is added and without notification, so that
        // both counters begin at zero and a test can tell whether the value moved.
        setValue(0.25, juce::dontSendNotification);
        addListener(this);
    }
    void showConfigurationPopup() override { ++menusShown; }
    void sliderValueChanged(juce::Slider*) override {}
    void sliderDragStarted(juce::Slider*) override { ++dragsStarted; }
};

// Holds just the properties the tests compare; item ids, actions and the contents of sub-menus are
// left out.
struct MenuEntry
{
    std::string text;
    bool separator = false;
    bool enabled = true;
    bool ticked = false;
    bool operator==(MenuEntry const& o) const
    {
        return text == o.text && separator == o.separator && enabled == o.enabled && ticked == o.ticked;
    }
};

// GoogleTest finds this operator and uses it to print the entries when two menus differ.
std::ostream& operator<<(std::ostream& os, MenuEntry const& e)
{
    return os << (e.separator ? std::string("---") : e.text) << (e.enabled ? "" : " (disabled)")
              << (e.ticked ? " (ticked)" : "");
}

/** The top-level entries of the menu the control would show. */
std::vector<MenuEntry> entriesOf(ConfigurableControl const& control)
{
    std::vector<MenuEntry> entries;
    // The iterator does not descend into sub-menus by default, so a sub-menu shows up as a single
    // entry.
    for (juce::PopupMenu::MenuItemIterator it(control.getConfigurationMenu()); it.next();)
    {
        auto const& item = it.getItem();
        entries.push_back(
            {item.isSeparator ? "" : item.text.toStdString(), item.isSeparator, item.isEnabled, item.isTicked});
    }
    return entries;
}

/** Runs the action of the top-level item with that text, as choosing it from the menu does. */
bool choose(ConfigurableControl const& control, juce::String const& text)
{
    for (juce::PopupMenu::MenuItemIterator it(control.getConfigurationMenu()); it.next();)
    {
        auto const& item = it.getItem();
        // Items without an action are passed over, and with duplicate texts the first match wins.
        // False means that nothing was run, so callers assert on the result.
        if (!item.isSeparator && item.text == text && item.action)
        {
            item.action();
            return true;
        }
    }
    return false;
}

MenuEntry item(char const* text, bool enabled = true, bool ticked = false)
{
    return {text, false, enabled, ticked};
}
MenuEntry separator()
{
    // A separator counts as enabled and unticked, the state a JUCE menu item starts with, so it
    // compares equal to what entriesOf reads.
    return {"", true, true, false};
}

// Fields not set here keep their defaults; the request test relies on that when it expects tap to
// be false and the attached data to be null.
MidiLearnRequest::Data dataOf(int parameter, float min = 0.0f, float max = 1.0f)
{
    MidiLearnRequest::Data d;
    d.parameterIndex = parameter;
    d.min = min;
    d.max = max;
    return d;
}
} // namespace

//======================================================================================================
TEST(ConfigurationMenu, OpensOnReleaseOnlyForTheExactFlagsAndNeverMovesTheControl)
{
    struct Case
    {
        char const* name;
        bool withItems;
        int flags;
        bool opens;
    };
    // The flags must match as a whole, so one extra key or button is enough to refuse the menu
    // even though the right button is down. The last case shows that a control with no items
    // treats a right click as an ordinary press.
    Case const cases[] = {
        {"plain right click", true, right, true},
        {"right with shift", true, right | shift, false},
        {"right with alt", true, right | alt, false},
        {"right with command", true, right | command, false},
        {"right and left buttons", true, right | left, false},
        {"right and middle buttons", true, right | middle, false},
        {"left click", true, left, false},
        {"plain right click, empty menu", false, right, false},
    };
    for (auto const& c : cases)
    {
        // A fresh slider for each case keeps the counters and the value from carrying over.
        CountingSlider slider;
        if (c.withItems)
            slider.addConfigurationMenuItem("Item", [] {});
        auto const mods = juce::ModifierKeys(c.flags);

        slider.mouseDown(eventAt(slider, 20.0f, 100.0f, c.flags, 1, 0, {20.0f, 100.0f}));
        EXPECT_EQ(slider.menusShown, 0) << c.name << ": never on the press";
        // Goes 60 pixels up from the press, so a gesture that leaked through to the slider would
        // show as a value other than 0.25.
        slider.mouseDrag(eventAt(slider, 20.0f, 40.0f, c.flags, 1, 20, {20.0f, 100.0f}));
        slider.mouseUp(eventAt(slider, 20.0f, 40.0f, c.flags, 1, 40, {20.0f, 100.0f}));

        EXPECT_EQ(slider.shouldShowConfigurationPopup(mods), c.opens) << c.name;
        EXPECT_EQ(slider.menusShown, c.opens ? 1 : 0) << c.name;
        // A menu click never reaches the slider; any other press starts its drag as usual.
        EXPECT_EQ(slider.dragsStarted, c.opens ? 0 : 1) << c.name;
        if (c.opens)
        {
            EXPECT_DOUBLE_EQ(slider.getValue(), 0.25) << c.name;
        }
    }
}

TEST(ConfigurationMenu, ModifierKeysAreCopiedWhenTheControlIsBuilt)
{
    // The default is static and shared by the whole test program, so it is saved here and put back
    // as soon as the second slider is built, before an expectation can fail.
    juce::ModifierKeys const saved = ConfigurableControl::defaultConfigurationMenuModifierKeys;
    EXPECT_EQ(saved.getRawFlags(), 32);
    // In JUCE's flags 32 is the right button and 2 is ctrl, so 34 means a right click with ctrl
    // held.
    EXPECT_EQ(SliderMidiAware::defaultValueEditorMenuModifierKeys.getRawFlags(), 34);
    EXPECT_EQ(SliderMidiAware::defaultSensitiveMouseWheelModifierKeys.getRawFlags(), 2);

    CountingSlider before;
    ConfigurableControl::defaultConfigurationMenuModifierKeys = juce::ModifierKeys(right | shift);
    CountingSlider after;
    ConfigurableControl::defaultConfigurationMenuModifierKeys = saved;
    before.addConfigurationMenuItem("Item", [] {});
    after.addConfigurationMenuItem("Item", [] {});
    // The slider built before the change still answers to a plain right click, which shows that it
    // holds its own copy and does not read the static at click time.
    EXPECT_TRUE(before.shouldShowConfigurationPopup(juce::ModifierKeys(right)));
    EXPECT_FALSE(after.shouldShowConfigurationPopup(juce::ModifierKeys(right)));
    EXPECT_TRUE(after.shouldShowConfigurationPopup(juce::ModifierKeys(right | shift)));

    after.setConfigurationMenuModifierKeys(juce::ModifierKeys(right | alt));
    EXPECT_TRUE(after.shouldShowConfigurationPopup(juce::ModifierKeys(right | alt)));
}

TEST(ConfigurationMenu, LearnItemsAndCheckers)
{
    RecordingListener listener;
    RecordingListener other;
    // Both callables are empty. Calling an empty std::function throws, so the control has to test
    // each one before using it.
    ConfigurableControl::ConfigurationMenuItemStatusChecker const emptyChecker{};
    // The first callable is left empty and the second decides the tick, so the two are checked
    // independently: the matching item ends up ticked but still enabled.
    ConfigurableControl::ConfigurationMenuItemStatusChecker const tickOwner{
        {}, [](int id, juce::String const& text) { return id == -1 && text == "Owner"; }};
    auto const* globalOnly = MidiConfigurableControl::getGlobalOnlyMenuItemStatusChecker();

    struct Case
    {
        char const* name;
        std::function<void(SliderMidiAware&)> build;
        std::vector<MenuEntry> expected;
    };
    std::vector<Case> const cases = {
        {"first setMidiLearn installs the learn items",
         [&](SliderMidiAware& s) { s.setMidiLearn(&listener, dataOf(1), nullptr); },
         {item("MIDI Learn - Preset"), item("MIDI Learn - Global"), separator()}},
        {"items added before are gone, items after follow",
         [&](SliderMidiAware& s) {
             // Lost on purpose: the first setMidiLearn starts the menu afresh, so an owner has to
             // add its items after that call.
             s.addConfigurationMenuItem("Before", [] {});
             s.setMidiLearn(&listener, dataOf(1), nullptr);
             s.addConfigurationMenuItem("Owner", [] {});
             s.addConfigurationMenuSeparator();
             // JUCE ignores a separator that directly follows another, which is why a single one
             // is expected between the owner's item and the sub-menu.
             s.addConfigurationMenuSeparator();
             s.addConfigurationMenuSubMenu("More", juce::PopupMenu(), false);
         },
         {item("MIDI Learn - Preset"), item("MIDI Learn - Global"), separator(), item("Owner"), separator(),
          item("More", false)}},
        {"a repeated call keeps owner items",
         [&](SliderMidiAware& s) {
             s.setMidiLearn(&listener, dataOf(1), nullptr);
             s.addConfigurationMenuItem("Owner", [] {});
             // Passes a different listener and parameter, yet the menu keeps one set of learn
             // items and the owner's item.
             s.setMidiLearn(&other, dataOf(2), nullptr);
         },
         {item("MIDI Learn - Preset"), item("MIDI Learn - Global"), separator(), item("Owner")}},
        {"a null listener installs the items; the next call installs them again",
         [&](SliderMidiAware& s) {
             // With a null listener the items appear, but the control does not count as set up.
             // The next call therefore installs them again and drops the owner's item added in
             // between.
             s.setMidiLearn(nullptr, dataOf(1), nullptr);
             s.addConfigurationMenuItem("Owner", [] {});
             s.setMidiLearn(&listener, dataOf(1), nullptr);
         },
         {item("MIDI Learn - Preset"), item("MIDI Learn - Global"), separator()}},
        {"the global-only checker greys the preset item, by text",
         [&](SliderMidiAware& s) {
             s.setMidiLearn(&listener, dataOf(1), nullptr);
             // Shares the learn item's text, so it is greyed too: the checker goes by the text and
             // can't tell the two apart. Owners should avoid these texts for their own items.
             s.addConfigurationMenuItem("MIDI Learn - Preset", [] {});
             s.addConfigurationMenuItem("Owner", [] {});
             s.setConfigurationMenuItemChecker(globalOnly);
         },
         {item("MIDI Learn - Preset", false), item("MIDI Learn - Global"), separator(),
          item("MIDI Learn - Preset", false), item("Owner")}},
        {"a checker with empty callables leaves items enabled and unticked",
         [&](SliderMidiAware& s) {
             s.setMidiLearn(&listener, dataOf(1), nullptr);
             s.setConfigurationMenuItemChecker(&emptyChecker);
         },
         {item("MIDI Learn - Preset"), item("MIDI Learn - Global"), separator()}},
        {"a tick checker sees every item with id -1",
         [&](SliderMidiAware& s) {
             s.setMidiLearn(&listener, dataOf(1), nullptr);
             s.addConfigurationMenuItem("Owner", [] {});
             s.setConfigurationMenuItemChecker(&tickOwner);
         },
         {item("MIDI Learn - Preset"), item("MIDI Learn - Global"), separator(), item("Owner", true, true)}},
        {"resetConfigurationMenu(false) removes the learn items",
         [&](SliderMidiAware& s) {
             s.setMidiLearn(&listener, dataOf(1), nullptr);
             s.resetConfigurationMenu(false);
             s.addConfigurationMenuItem("Owner", [] {});
         },
         {item("Owner")}},
    };
    for (auto const& c : cases)
    {
        SliderMidiAware slider(juce::Slider::RotaryVerticalDrag, "knob");
        c.build(slider);
        // Refreshed before reading, so the comparison covers the state the checker gives the items
        // and not only what build added.
        slider.refreshConfigurationMenu();
        EXPECT_EQ(entriesOf(slider), c.expected) << c.name;
    }

    // The stored data after a repeated call is the second call's.
    SliderMidiAware slider(juce::Slider::RotaryVerticalDrag, "knob");
    slider.setMidiLearn(&listener, dataOf(1), nullptr);
    slider.setMidiLearn(&other, dataOf(2, 0.25f, 0.75f), nullptr);
    EXPECT_EQ(slider.getMidiLearnData().parameterIndex, 2);
    EXPECT_FLOAT_EQ(slider.getMidiLearnData().max, 0.75f);
    // The listener is replaced along with the data, although the repeated call leaves the menu
    // items in place.
    EXPECT_EQ(slider.getMidiLearnListener(), &other);
}

TEST(ConfigurationMenu, ChosenLearnItemHandsTheListenerTheRequest)
{
    // Changes the parameter, the attached data and tap, so the assertions can tell a rewritten
    // request from one made straight from the stored data.
    MidiConfigurableControl::MidiLearnRequestPreprocessor const rewrite{[](MidiLearnRequest& r) {
        r.data.parameterIndex = 0x10002;
        r.data.data = Tavrel::Variant(Tavrel::String("Bank/Preset"));
        r.data.tap = true;
    }};
    // Wraps no callable. A non-null pointer is therefore not enough to go by, and the request must
    // go out unchanged.
    MidiConfigurableControl::MidiLearnRequestPreprocessor const empty{};

    struct Case
    {
        char const* name;
        bool withListener;
        MidiConfigurableControl::MidiLearnRequestPreprocessor const* preprocessor;
        char const* chosen;
        int expectedType;
        int expectedParameter;
        bool expectedTap;
    };
    // The expected type is 1 for a global request and 0 for a preset one; -1 marks the case where
    // no request may arrive.
    Case const cases[] = {
        {"global", true, nullptr, "MIDI Learn - Global", 1, 263, false},
        {"preset", true, nullptr, "MIDI Learn - Preset", 0, 263, false},
        {"preprocessed", true, &rewrite, "MIDI Learn - Global", 1, 0x10002, true},
        {"empty preprocessor skipped", true, &empty, "MIDI Learn - Preset", 0, 263, false},
        {"no listener", false, nullptr, "MIDI Learn - Global", -1, 0, false},
    };
    for (auto const& c : cases)
    {
        RecordingListener listener;
        SliderMidiAware slider(juce::Slider::RotaryVerticalDrag, "knob");
        slider.setMidiLearn(c.withListener ? &listener : nullptr, dataOf(263, 0.0f, 1.0f), c.preprocessor);
        // Has to succeed even without a listener: the item is still in the menu with an action,
        // and that action simply sends nothing.
        ASSERT_TRUE(choose(slider, c.chosen)) << c.name;
        if (c.expectedType < 0)
        {
            EXPECT_TRUE(listener.requests.empty()) << c.name;
            continue;
        }
        // Asserts rather than expects, because the next line indexes the vector and an empty one
        // would be undefined behaviour.
        ASSERT_EQ(listener.requests.size(), 1u) << c.name;
        MidiLearnRequest const& r = listener.requests[0];
        EXPECT_EQ(r.type, c.expectedType) << c.name;
        EXPECT_EQ(r.data.parameterIndex, c.expectedParameter) << c.name;
        EXPECT_FLOAT_EQ(r.data.min, 0.0f) << c.name;
        EXPECT_FLOAT_EQ(r.data.max, 1.0f) << c.name;
        EXPECT_EQ(r.data.tap, c.expectedTap) << c.name;
        // Only the rewriting preprocessor attaches data, so the attached data must be null in the
        // other cases.
        EXPECT_EQ(r.data.data.isNull(), c.preprocessor != &rewrite) << c.name;
        // The stored data is untouched by the preprocessor.
        EXPECT_EQ(slider.getMidiLearnData().parameterIndex, 263) << c.name;
    }
}

TEST(ConfigurationMenu, ItemOfAMenuThatOutlivedItsControlDoesNothing)
{
    // Declared outside the slider's scope, so a request sent by mistake would be recorded here and
    // not written to a dead object.
    RecordingListener listener;
    juce::PopupMenu copy;
    {
        SliderMidiAware slider(juce::Slider::RotaryVerticalDrag, "knob");
        slider.setMidiLearn(&listener, dataOf(5), nullptr);
        // Copying the menu copies the item actions as well, and these now outlive the slider they
        // were made for.
        copy = slider.getConfigurationMenu(); // what an open menu holds
    }
    // Runs each action left in the copy after the slider is destroyed; they must notice that it is
    // gone and return without touching it.
    for (juce::PopupMenu::MenuItemIterator it(copy); it.next();)
        if (it.getItem().action)
            it.getItem().action();
    EXPECT_TRUE(listener.requests.empty());
}

TEST(ConfigurationMenu, PlainRightClickOpensTheRealMenu)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    SliderMidiAware slider(juce::Slider::LinearVertical, "slider");
    slider.setBounds(0, 0, 40, 250);
    RecordingListener listener;
    slider.setMidiLearn(&listener, dataOf(1), nullptr);
    click(slider, right);
    // The menu is shown through the message loop, so it is waited for. dismissAllActiveMenus
    // returns true only if a menu was open, which makes it both the check and the clean-up.
    EXPECT_TRUE(pumpUntil([] { return juce::PopupMenu::dismissAllActiveMenus(); }));
    click(slider, right | shift);
    // A condition that never holds uses up the full two seconds, giving the first menu time to
    // close and a wrongly opened one time to appear.
    pumpUntil([] { return false; });
    EXPECT_FALSE(juce::PopupMenu::dismissAllActiveMenus());
}

//======================================================================================================
namespace
{
// Finds the button among the window's direct children by its text; null if no button reads Cancel,
// so callers assert before using it.
juce::Button* cancelButtonOf(juce::AlertWindow& window)
{
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child); button != nullptr && button->getButtonText() == "Cancel")
            return button;
    return nullptr;
}
} // namespace

TEST(MidiLearnAlert, EscapeCancelAndAClickOutsideEndItWithOne)
{
    if (!hasDisplay())
        GTEST_SKIP() << "an alert window lays itself out on a display (run under xvfb-run)";
    struct Case
    {
        char const* name;
        std::function<void(MidiLearnAlertWindow&)> close;
    };
    std::vector<Case> const cases = {
        {"escape", [](MidiLearnAlertWindow& w) { w.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)); }},
        {"cancel",
         [](MidiLearnAlertWindow& w) {
             auto* button = cancelButtonOf(w);
             // A failed ASSERT in here returns from the lambda only. The test goes on and then
             // reports that the window is still modal.
             ASSERT_NE(button, nullptr);
             ASSERT_TRUE(button->onClick);
             button->onClick();
         }},
        {"click outside", [](MidiLearnAlertWindow& w) { w.inputAttemptWhenModal(); }},
    };
    for (auto const& c : cases)
    {
        MidiLearnAlertWindow window("MIDI Binding", "Touch the MIDI control to bind this functionality");
        EXPECT_TRUE(window.isAlwaysOnTop());
        // Starts at -1, so a callback that never ran can be told from one that delivered 0.
        int result = -1;
        // The last argument is false because the window lives on the stack: JUCE must not delete
        // it when the modal state ends.
        window.enterModalState(false, juce::ModalCallbackFunction::create([&result](int r) { result = r; }), false);
        ASSERT_TRUE(window.isCurrentlyModal(false)) << c.name;
        c.close(window);
        EXPECT_FALSE(window.isCurrentlyModal(false)) << c.name;
        // The modal state ends at once, but its callback is delivered through the message loop, so
        // the result needs pumping.
        EXPECT_TRUE(pumpUntil([&] { return result >= 0; })) << c.name;
        EXPECT_EQ(result, 1) << c.name;
    }
}

TEST(MidiLearnAlert, RealInputOnTheDesktopEndsItWithOne)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    // Sends a press and then, 30 ms later, an event with no buttons down, which JUCE reads as the
    // release. Going through the peer exercises the real dispatch, including the blocking of
    // windows behind a modal one, instead of calling handlers directly.
    auto clickOn = [](juce::ComponentPeer& peer, juce::Point<float> where) {
        auto const now = juce::Time::getMillisecondCounter();
        peer.handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, where, juce::ModifierKeys(left),
                              juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now);
        peer.handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, where, juce::ModifierKeys(),
                              juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                              now + 30);
    };
    struct Case
    {
        char const* name;
        std::function<void(MidiLearnAlertWindow&, juce::Component& other)> act;
    };
    std::vector<Case> const cases = {
        {"click on another window",
         [&](MidiLearnAlertWindow&, juce::Component& other) {
             // The point is relative to the other window's peer and lies well inside its 300 by
             // 300 area.
             clickOn(*other.getPeer(), {50.0f, 50.0f});
         }},
        {"click on Cancel",
         [&](MidiLearnAlertWindow& w, juce::Component&) {
             auto* button = cancelButtonOf(w);
             ASSERT_NE(button, nullptr);
             // The button's bounds are relative to the alert window, which is itself the desktop
             // window, so they can serve as peer coordinates unchanged.
             clickOn(*w.getPeer(), button->getBounds().getCentre().toFloat());
         }},
        {"Escape key",
         [](MidiLearnAlertWindow& w, juce::Component&) {
             w.getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
         }},
    };
    for (auto const& c : cases)
    {
        juce::Component other;
        other.setBounds(0, 0, 300, 300);
        other.addToDesktop(0);
        other.setVisible(true);
        MidiLearnAlertWindow window("MIDI Binding", "Touch the MIDI control to bind this functionality");
        // Placed clear of the other window, which covers 0 to 300 on both axes, so a click on one
        // can't land on the other.
        window.setTopLeftPosition(600, 400);
        window.addToDesktop();
        window.setVisible(true);
        int result = -1;
        window.enterModalState(false, juce::ModalCallbackFunction::create([&result](int r) { result = r; }), false);
        // A component has a peer only once it is on the desktop. Both are asserted here because
        // the actions dereference them without a check.
        ASSERT_NE(other.getPeer(), nullptr);
        ASSERT_NE(window.getPeer(), nullptr);
        // One case is enough for the picture, so the snapshot is not written again for each way of
        // closing.
        if (std::string(c.name) == "Escape key")
        {
            EXPECT_TRUE(Tavrel::gui::testing::writeSnapshot(window, "learn_window").existsAsFile());
        }
        c.act(window, other);
        EXPECT_TRUE(pumpUntil([&] { return result >= 0; })) << c.name;
        EXPECT_EQ(result, 1) << c.name;
    }
}

TEST(MidiLearnAlert, SnapshotInTheApplicationLook)
{
    if (!hasDisplay())
        GTEST_SKIP() << "an alert window lays itself out on a display (run under xvfb-run)";
    MidiLearnAlertWindow window("MIDI Binding", "Touch the MIDI control to bind this functionality");
    window.setLookAndFeel(&SarvikLookAndFeel::getInstance());
    juce::File const file = Tavrel::gui::testing::writeSnapshot(window);
    EXPECT_GT(file.getSize(), 0);
    // Cleared before the window is destroyed, so that the component does not go down still
    // attached to the shared look-and-feel.
    window.setLookAndFeel(nullptr);
}

//======================================================================================================
namespace
{
constexpr int level = 1;

/** What the editor does around the learn alert: it shows it while the handler learns and stops
    learning whatever the result, through a callback that may run after the editor is gone. */
struct LearnEditor : juce::Component
{
    Tavrel::juce_ext::AudioApplication& app;
    MidiLearnAlertWindow alert{"MIDI Binding", "Touch the MIDI control to bind this functionality"};
    explicit LearnEditor(Tavrel::juce_ext::AudioApplication& a) : app(a) {}
    // Disarms learning at once when the editor goes, without waiting for the modal callback, which
    // runs later.
    ~LearnEditor() override { app.disableMidiLearn(); }
    void showAlert(int& results)
    {
        juce::Component::SafePointer<LearnEditor> safe(this);
        auto* application = &app;
        // Captures the application by raw pointer and results by reference, so both must outlive
        // the callback. The editor need not: its SafePointer turns null when it is destroyed, and
        // only the hiding of the alert is skipped.
        alert.enterModalState(false, juce::ModalCallbackFunction::create([safe, application, &results](int) {
                                  ++results;
                                  application->disableMidiLearn();
                                  if (auto* editor = safe.getComponent())
                                      editor->alert.setVisible(false);
                              }),
                              false);
    }
};
} // namespace

TEST(MidiLearnThroughTheBridge, LearnFromASliderBindsTheNextControlChange)
{
    Tavrel::testing::MidiBridgeOf<> bridge;
    SliderMidiAware slider(juce::Slider::RotaryVerticalDrag, "level");
    slider.setMidiLearn(&bridge.app, dataOf(level), nullptr);
    // Starts in the middle, so that both 1.0 and 0.0 further down are real changes of the value.
    bridge.set(level, 0.5f);

    // The application is the slider's listener, so choosing the item is what puts the handler into
    // learning.
    ASSERT_TRUE(choose(slider, "MIDI Learn - Global"));
    ASSERT_TRUE(bridge.handler->isLearning());
    bridge.block({cc(21, 64)});
    // The block delivers controller 21 and runPosted then carries out the work queued by it; the
    // end of learning and the new binding are checked only after both steps.
    bridge.runPosted();
    EXPECT_FALSE(bridge.handler->isLearning());
    EXPECT_TRUE(
        bridge.handler->getBinding(Tavrel::MidiBinding::Type::Global, Tavrel::MidiMessageType::ControlChange, level, 21)
            .has_value());

    // The data's range is 0 to 1, so the highest controller value, 127, gives 1.0, and the 0 sent
    // next gives 0.0.
    bridge.block({cc(21, 127)});
    EXPECT_FLOAT_EQ(bridge.value(level), 1.0f);
    bridge.block({cc(21, 0)});
    EXPECT_FLOAT_EQ(bridge.value(level), 0.0f);
}

TEST(MidiLearnThroughTheBridge, ClosingTheEditorWhileTheAlertShowsDisarmsLearning)
{
    if (!hasDisplay())
        GTEST_SKIP() << "an alert window lays itself out on a display (run under xvfb-run)";
    // The bridge and the counter are declared outside the inner block because the modal callback
    // uses both after the editor has been destroyed.
    Tavrel::testing::MidiBridgeOf<> bridge;
    int results = 0;
    {
        LearnEditor editor(bridge.app);
        SliderMidiAware slider(juce::Slider::RotaryVerticalDrag, "level");
        slider.setMidiLearn(&bridge.app, dataOf(level), nullptr);
        ASSERT_TRUE(choose(slider, "MIDI Learn - Preset"));
        ASSERT_TRUE(bridge.handler->isLearning());
        editor.showAlert(results);
        ASSERT_TRUE(editor.alert.isCurrentlyModal(false));
    }
    // Checked before the message loop runs again, so it is the editor's destructor that must have
    // disarmed learning and not the callback.
    EXPECT_FALSE(bridge.handler->isLearning());
    EXPECT_TRUE(pumpUntil([&] { return results > 0; })) << "the modal callback still runs, safely";
    // Exactly one: destroying the alert while it is modal must neither lose the callback nor run
    // it twice.
    EXPECT_EQ(results, 1);
    // A modal component left behind would block input to the windows of later tests.
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    // A CC after that binds nothing.
    bridge.block({cc(30, 100)});
    bridge.runPosted();
    EXPECT_FALSE(bridge.handler->hasCCBinding(30));
}

int main(int argc, char** argv)
{
    // Hands over to the shared runner instead of GoogleTest's stock main, because the tests build
    // JUCE components and these need JUCE initialised first.
    return Tavrel::gui::testing::runTestsWithJuce(argc, argv);
}
