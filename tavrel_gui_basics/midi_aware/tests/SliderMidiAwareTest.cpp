// The MIDI-aware slider and its value read-out, driven through synthesised mouse events and the
// read-out's text editor: drags, typed values, the wheel, right clicks, resets and re-binding.

#include "tavrel_gui_basics/midi_aware/SliderMidiAware.h"
#include "tavrel_gui_basics/midi_aware/tests/MouseEvents.h"
#include "tavrel_gui_basics/tests/support/WidgetTestSupport.h"

#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>

using namespace MidiAwareTesting;

namespace
{
// Runs the JUCE message loop in slices of 5 ms until the condition holds, for at most 200 slices,
// so about one second. Tests need it where a result arrives by a posted message, which is handled
// only while the loop runs.
template <typename Condition>
bool pumpUntil(Condition condition)
{
    // The condition is tested before each slice, so one that already holds costs no waiting.
    for (int i = 0; i < 200 && !condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    // Asked once more after the loop, so that a change made in the last slice still counts and a
    // timeout gives false.
    return condition();
}

// Maps a position p of 0..1 linearly to 24p - 12 dB with one decimal: 0.25 reads "-6.0 dB" and
// 0.75 reads "6.0 dB". The expected texts and typed values below follow from this.
KnobListeningValueLabel::Mapper gainMapper()
{
    return KnobListeningValueLabel::Mapper(-12.0, 12.0, Tavrel::ScaleType::Linear, 1, "dB");
}

/** The read-out text of the gain mapper at a position. */
juce::String textAt(double position)
{
    // Asks a fresh mapper rather than the label's own, so the expected text does not depend on the
    // state of the label under test.
    return juce::String::fromUTF8(gainMapper().getFullTextValueFor(position).getCharPointer());
}

/** A knob, its read-out as a hidden sibling and a second slider, as a view owns them. */
struct View : juce::Component
{
    // Counts the requests for the configuration menu instead of opening it, so a test can check
    // them without a popup on the screen.
    struct Knob : SliderMidiAware
    {
        int menusShown = 0;
        Knob() : SliderMidiAware(juce::Slider::RotaryVerticalDrag, "gain") {}
        void showConfigurationPopup() override { ++menusShown; }
    };
    Knob knob;
    // Held by pointer so that a test can destroy the read-out while both sliders still live.
    std::unique_ptr<KnobListeningValueLabel> label = std::make_unique<KnobListeningValueLabel>(nullptr);
    SliderMidiAware other{juce::Slider::LinearVertical, "other"};

    // Without the mapper the label keeps its default one, which shows the bare position with two
    // decimals.
    explicit View(bool withMapper = true)
    {
        setSize(200, 140);
        addAndMakeVisible(knob);
        addAndMakeVisible(other);
        // Added without being made visible, so when a test finds the label showing, a drag or an
        // edit has shown it.
        addChildComponent(*label);
        // The size of 80 × 80 puts the knob's centre at (40, 40) in its own coordinates, where the
        // events below press.
        knob.setBounds(20, 20, 80, 80);
        other.setBounds(140, 10, 40, 120);
        label->setTopLeftPosition(30, 105);
        if (withMapper)
            knob.attachValueLabel(label.get(), gainMapper());
        else
            knob.attachValueLabel(label.get());
    }

    // Null while no edit is in progress, so callers check it or assert that the label is being
    // edited first.
    juce::TextEditor* editor() const { return label->getCurrentTextEditor(); }

    // Opens the editor by the user's gesture, a right click with ctrl, and not by a call to the
    // label. It needs an attached label.
    void openEditor()
    {
        knob.mouseDown(eventAt(knob, 40.0f, 40.0f, right | ctrl, 1, 0, {40.0f, 40.0f}));
        knob.mouseUp(eventAt(knob, 40.0f, 40.0f, right | ctrl, 1, 30, {40.0f, 40.0f}));
    }

    /** Types the text into the open editor and presses the key, as the user does. */
    void type(juce::String const& text, int key = juce::KeyPress::returnKey)
    {
        // A fatal assertion returns from this function alone: the calling test goes on after it.
        ASSERT_NE(editor(), nullptr);
        editor()->setText(text, true);
        editor()->keyPressed(juce::KeyPress(key));
        // The text editor handles return and escape through posted messages, so the label closes
        // it only once the loop has run.
        EXPECT_TRUE(pumpUntil([this] { return !label->isBeingEdited(); })) << text;
    }

    // Presses and moves but does not release, so a test can look at the state in mid-drag. The
    // caller must send the mouseUp. A negative dy moves up and raises the value.
    void drag(float dy, int flags = left)
    {
        knob.mouseDown(eventAt(knob, 40.0f, 40.0f, flags, 1, 0, {40.0f, 40.0f}));
        knob.mouseDrag(eventAt(knob, 40.0f, 40.0f + dy, flags, 1, 20, {40.0f, 40.0f}));
    }
};

/** Installs the application look as the default while a test builds its components. */
struct ApplicationLook
{
    // The default look is global to the process. Declare this object before the components, so
    // that they are destroyed first and the reset to JUCE's own look comes after them.
    ApplicationLook() { juce::LookAndFeel::setDefaultLookAndFeel(&SarvikLookAndFeel::getInstance()); }
    ~ApplicationLook() { juce::LookAndFeel::setDefaultLookAndFeel(nullptr); }
};
} // namespace

//======================================================================================================
TEST(SliderMidiAware, ConstructionDefaults)
{
    SliderMidiAware s(juce::Slider::RotaryVerticalDrag, "knob");
    EXPECT_EQ(s.getName(), "knob");
    EXPECT_DOUBLE_EQ(s.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ(s.getMaximum(), 1.0);
    EXPECT_DOUBLE_EQ(s.getInterval(), 0.0);
    EXPECT_EQ(s.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_FALSE(s.getSliderSnapsToMousePosition());
    // Pixels of drag for the whole range; the drag test below computes its expected value from
    // this.
    EXPECT_EQ(s.getMouseDragSensitivity(), 250);
    EXPECT_TRUE(s.isDoubleClickReturnEnabled());
    // The value a reset goes back to, which the double click and alt click cases below expect.
    EXPECT_DOUBLE_EQ(s.getDoubleClickReturnValue(), 0.5);
    EXPECT_EQ(s.getValueLabel(), nullptr);

    KnobListeningValueLabel label(nullptr);
    EXPECT_FALSE(label.alwaysVisible);
    EXPECT_EQ(label.getWidth(), 60);
    EXPECT_EQ(label.getHeight(), 24);
    EXPECT_FLOAT_EQ(label.getMinimumHorizontalScale(), 0.5f);
    EXPECT_TRUE(label.isEditableOnSingleClick());
    EXPECT_FALSE(label.isEditableOnDoubleClick());
    EXPECT_EQ(label.getJustificationType(), juce::Justification::centred);
    // The default mapper writes the position itself, with two decimals and no unit.
    EXPECT_EQ(label.getMapper().getFullTextValueFor(0.5).toStdString(), "0.50");
}

TEST(SliderMidiAware, NormalizedValueOfASlider)
{
    juce::Slider s;
    s.setRange(-1.0, 3.0);
    s.setValue(1.0);
    // (1 - (-1)) / (3 - (-1)) = 0.5: the share of the range, counted from its minimum.
    EXPECT_DOUBLE_EQ(Widgets::toNormalizedValue<double>(s), 0.5);
    s.setSkewFactor(0.3);
    EXPECT_DOUBLE_EQ(Widgets::toNormalizedValue<double>(s), 0.5) << "skew ignored";
    s.setValue(3.0);
    EXPECT_DOUBLE_EQ(Widgets::toNormalizedValue<double>(s), 1.0);
    s.setRange(2.0, 2.0);
    EXPECT_DOUBLE_EQ(Widgets::toNormalizedValue<double>(s), 0.0) << "a range of no width gives 0, not NaN";
}

TEST(SliderMidiAware, ReadOutWhileDraggingAndInTheEditor)
{
    // Must come before the view, so that the look is in place when the components are built and is
    // reset after they are gone.
    ApplicationLook look;
    View view;
    view.knob.setValue(0.75, juce::sendNotificationSync);
    EXPECT_FALSE(view.label->isVisible());
    EXPECT_EQ(view.label->getText(), "6.0 dB");

    // A relative drag of 25 pixels up moves a tenth of the range (250 pixels for the whole).
    view.drag(-25.0f);
    EXPECT_TRUE(view.label->isVisible());
    // 0.75 + 25 / 250 = 0.85, which the mapper shows as 24 × 0.85 - 12 = 8.4 dB.
    EXPECT_NEAR(view.knob.getValue(), 0.85, 1e-9);
    EXPECT_EQ(view.label->getText(), "8.4 dB");
    Tavrel::gui::testing::writeSnapshot(view, "dragging");
    // The release ends the drag, and with it the showing of a label that is not always visible.
    view.knob.mouseUp(eventAt(view.knob, 40.0f, 15.0f, left, 1, 40, {40.0f, 40.0f}));
    EXPECT_FALSE(view.label->isVisible());

    view.knob.setValue(0.75, juce::sendNotificationSync);
    view.openEditor();
    EXPECT_TRUE(view.label->isVisible());
    ASSERT_TRUE(view.label->isBeingEdited());
    EXPECT_EQ(view.editor()->getText(), "6.0") << "the editor holds the bare number";
    Tavrel::gui::testing::writeSnapshot(view, "editing");
    view.type("-3");
    // (-3 + 12) / 24 = 0.375.
    EXPECT_DOUBLE_EQ(view.knob.getValue(), 0.375);
    EXPECT_FALSE(view.label->isVisible());
    EXPECT_EQ(view.label->getText(), "-3.0 dB");

    // always visible: drags and edits leave it shown.
    view.label->alwaysVisible = true;
    view.label->setVisible(true);
    view.drag(-5.0f);
    view.knob.mouseUp(eventAt(view.knob, 40.0f, 35.0f, left, 1, 40, {40.0f, 40.0f}));
    EXPECT_TRUE(view.label->isVisible());
    view.openEditor();
    // Escape ends the edit by another path than return, and that path must not hide the label
    // either.
    view.type("1", juce::KeyPress::escapeKey);
    EXPECT_TRUE(view.label->isVisible());
}

TEST(SliderMidiAware, TypedValues)
{
    struct Case
    {
        char const* text;
        bool accepted;
        double expected; // when accepted
        // Return for the rows that name no key; the last row uses escape to show that a valid
        // number is then dropped.
        int key = juce::KeyPress::returnKey;
    };
    // Differs from every expected value in the accepted rows, so an input wrongly refused cannot
    // pass for an accepted one.
    double const start = 0.75; // 6.0 dB
    // Accepted is one number with an optional unit in either case, spaces around it, a comma or
    // point for decimals, and an exponent. Numbers beyond the range are clamped: 20 lies above 12
    // dB and gives position 1.0. Refused are empty text, anything after the number or unit,
    // grouped thousands, hexadecimal, and values that are not finite or overflow, such as 1e999.
    Case const cases[] = {
        {"-3", true, 0.375},
        {"-3 dB", true, 0.375},
        {"-3dB", true, 0.375},
        {" -3 DB ", true, 0.375},
        {"2,5", true, (2.5 + 12.0) / 24.0},
        {"1e1", true, 22.0 / 24.0},
        {"20", true, 1.0},
        {"-20 dB", true, 0.0},
        {"abc", false, 0},
        {"", false, 0},
        {"3 4", false, 0},
        {"3dB4", false, 0},
        {"6 dB more", false, 0},
        {"1,000.5", false, 0},
        {"0x10", false, 0},
        {"nan", false, 0},
        {"inf", false, 0},
        {"1e999", false, 0},
        {"-3", false, 0, juce::KeyPress::escapeKey},
    };
    // The C library's number parsing takes the decimal separator from the locale, and German uses
    // a comma. The same rows must give the same results under both.
    for (char const* locale : {"C", "de_DE.UTF-8"})
    {
        // setlocale returns null for a locale that is not installed; its pass is then left out
        // instead of failing the test.
        bool const haveLocale = std::setlocale(LC_ALL, locale) != nullptr;
        if (!haveLocale)
            continue;
        for (auto const& c : cases)
        {
            // A new view for each row, so that no value or editor state carries over from the row
            // before.
            View view;
            view.knob.setValue(start, juce::sendNotificationSync);
            view.openEditor();
            view.type(c.text, c.key);
            double const expected = c.accepted ? c.expected : start;
            // The tolerance covers the 32-bit float arithmetic behind typed values: 14.5 / 24, for
            // instance, has no exact float.
            EXPECT_NEAR(view.knob.getValue(), expected, 1e-6) << locale << " '" << c.text << "'";
            EXPECT_FALSE(view.label->isVisible()) << c.text;
            // The field shows the slider's value again, never the typed text.
            EXPECT_EQ(view.label->getText().toStdString(),
                      view.label->getMapper().getFullTextValueFor(expected).toStdString())
                << locale << " '" << c.text << "'";
        }
    }
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_ALL, "C");

    // The default mapper (0..1, two decimals) takes a decimal comma too.
    View plain(false);
    plain.openEditor();
    plain.type("0,5");
    EXPECT_DOUBLE_EQ(plain.knob.getValue(), 0.5);

    // A slider of another range: the typed position scales onto it.
    View ranged;
    ranged.knob.setRange(10.0, 20.0);
    ranged.openEditor();
    ranged.type("0 dB");
    // 0 dB is position 0.5, and 10 + 0.5 × (20 - 10) = 15.
    EXPECT_DOUBLE_EQ(ranged.knob.getValue(), 15.0);
}

TEST(SliderMidiAware, TextCallablesReplaceTheMapper)
{
    View view;
    view.label->valueToText = [](double v) { return juce::String(juce::roundToInt(v * 100.0)) + "%"; };
    // Reads the number in front of any percent sign, so "60" and "60%" both give 0.6.
    view.label->textToValue = [](juce::String const& t) { return t.getDoubleValue() / 100.0; };
    view.knob.setValue(0.25, juce::sendNotificationSync);
    EXPECT_EQ(view.label->getText(), "25%");
    view.openEditor();
    // With valueToText set, the editor holds the full text, unlike the bare number it gets from a
    // mapper.
    EXPECT_EQ(view.editor()->getText(), "25%");
    view.type("60");
    EXPECT_TRUE(pumpUntil([&] { return view.knob.getValue() == 0.6; })) << "set with asynchronous notification";

    // Attaching with a mapper refreshes through valueToText once, then clears it.
    view.knob.attachValueLabel(view.label.get(), gainMapper());
    // Text in percent shows that the old callable made this refresh; the mapper would have written
    // 2.4 dB.
    EXPECT_EQ(view.label->getText(), "60%");
    EXPECT_FALSE(view.label->valueToText);
    view.knob.setValue(0.5, juce::sendNotificationSync);
    EXPECT_EQ(view.label->getText(), textAt(0.5));

    // A textToValue that gives no number changes nothing.
    view.label->textToValue = [](juce::String const&) { return std::nan(""); };
    view.openEditor();
    view.type("x");
    // The condition never holds, so this waits the full second on purpose and gives a late,
    // asynchronous change time to arrive before the check.
    pumpUntil([] { return false; });
    EXPECT_DOUBLE_EQ(view.knob.getValue(), 0.5);
}

TEST(SliderMidiAware, WheelWithCtrlAloneMovesATenth)
{
    struct Case
    {
        char const* name;
        int flags;
        // A ratio and not a distance, so the test does not depend on how far JUCE moves a slider
        // for one wheel step.
        double share; // of the distance moved without a key
    };
    Case const cases[] = {
        {"ctrl alone", ctrl, 0.1},
        {"shift", shift, 1.0},
        {"alt", alt, 1.0},
        {"command", command, 1.0},
        {"ctrl and shift", ctrl | shift, 1.0},
        {"ctrl and alt", ctrl | alt, 1.0},
    };
    // Returns the distance one wheel step moves a new slider from 0.5. The new slider gives each
    // measurement the same start.
    auto moveWith = [](int flags) {
        SliderMidiAware s(juce::Slider::RotaryVerticalDrag, "knob");
        s.setBounds(0, 0, 80, 80);
        s.setValue(0.5);
        s.mouseWheelMove(eventAt(s, 40.0f, 40.0f, flags, 0, 1000), wheelOf(0.2f));
        return s.getValue() - 0.5;
    };
    double const plain = moveWith(0);
    // With a distance of zero, each comparison below would be 0 against 0 and prove nothing.
    ASSERT_GT(plain, 0.0);
    for (auto const& c : cases)
        EXPECT_NEAR(moveWith(c.flags), plain * c.share, 1e-6) << c.name;
}

TEST(SliderMidiAware, RightClicksAndResets)
{
    struct Case
    {
        char const* name;
        bool withMenu;
        bool withLabel;
        int flags;
        int clicks;
        bool editorOpens;
        bool menuOpens;
        double valueAfter; // starting from 0.8
    };
    // Each row states all three results, so a click that does the right thing and something else
    // besides also fails. The row with ctrl and shift has both a label and a menu, to show that
    // neither one opens.
    Case const cases[] = {
        {"right with ctrl opens the value editor", false, true, right | ctrl, 1, true, false, 0.8},
        {"right with ctrl, no label: nothing", false, false, right | ctrl, 1, false, false, 0.8},
        {"right with ctrl and shift goes to the slider", true, true, right | ctrl | shift, 1, false, false, 0.8},
        {"plain right opens the menu", true, true, right, 1, false, true, 0.8},
        {"plain right, empty menu: the slider's", false, true, right, 1, false, false, 0.8},
        {"double click resets", false, true, left, 2, false, false, 0.5},
        {"double click with the right button held does not", true, true, right | left, 2, false, false, 0.8},
        {"alt click resets", false, true, left | alt, 1, false, false, 0.5},
        {"alt and shift click does not", false, true, left | alt | shift, 1, false, false, 0.8},
    };
    for (auto const& c : cases)
    {
        View view;
        if (!c.withLabel)
        {
            // Detached before the label is destroyed, so these rows test a knob that has no
            // read-out at all.
            view.knob.attachValueLabel(nullptr);
            view.label.reset();
        }
        // One item makes the menu non-empty; without it a plain right click is left to the slider.
        if (c.withMenu)
            view.knob.addConfigurationMenuItem("Item", [] {});
        view.knob.setValue(0.8, juce::sendNotificationSync);

        auto const down = eventAt(view.knob, 40.0f, 40.0f, c.flags, c.clicks, 100, {40.0f, 40.0f});
        // The callbacks are called directly, with no framework to derive a double click from the
        // click count, so the test sends that callback itself.
        view.knob.mouseDown(down);
        if (c.clicks == 2)
            view.knob.mouseDoubleClick(down);
        view.knob.mouseUp(eventAt(view.knob, 40.0f, 40.0f, c.flags, c.clicks, 130, {40.0f, 40.0f}));

        // The null check comes first because the rows without a label have destroyed it.
        EXPECT_EQ(view.label != nullptr && view.label->isBeingEdited(), c.editorOpens) << c.name;
        EXPECT_EQ(view.knob.menusShown, c.menuOpens ? 1 : 0) << c.name;
        EXPECT_NEAR(view.knob.getValue(), c.valueAfter, 1e-9) << c.name;
    }
}

TEST(SliderMidiAware, ReattachingAndDestroyingTheReadOut)
{
    View view;
    view.knob.setValue(0.5, juce::sendNotificationSync);
    EXPECT_EQ(view.label->getText(), textAt(0.5));

    // Attached to the other slider, the label no longer follows the knob.
    view.other.attachValueLabel(view.label.get());
    EXPECT_EQ(view.label->getBoundSlider(), &view.other);
    view.knob.setValue(1.0, juce::sendNotificationSync);
    // The knob now stands at 1.0, which would read 12.0 dB; the unchanged text shows that it no
    // longer drives the label.
    EXPECT_EQ(view.label->getText(), textAt(0.5));
    view.other.setValue(0.25, juce::sendNotificationSync);
    // The label was attached here without a mapper and still writes dB: it keeps the mapper of its
    // earlier binding.
    EXPECT_EQ(view.label->getText(), "-6.0 dB");
    view.other.attachValueLabel(view.label.get()); // again: still one listener
    view.other.setValue(0.75, juce::sendNotificationSync);
    EXPECT_EQ(view.label->getText(), "6.0 dB");

    // A read-out destroyed before its slider is never called again.
    view.label.reset();
    view.other.setValue(0.1, juce::sendNotificationSync);
    // Press, drag, release and right click with ctrl are the gestures that would otherwise show
    // the label or open its editor.
    view.other.mouseDown(eventAt(view.other, 20.0f, 60.0f, left, 1, 0, {20.0f, 60.0f}));
    view.other.mouseDrag(eventAt(view.other, 20.0f, 30.0f, left, 1, 10, {20.0f, 60.0f}));
    view.other.mouseUp(eventAt(view.other, 20.0f, 30.0f, left, 1, 20, {20.0f, 60.0f}));
    view.other.mouseDown(eventAt(view.other, 20.0f, 60.0f, right | ctrl, 1, 30, {20.0f, 60.0f}));
    // The slider's reference has become null by itself: the test destroyed the label without
    // detaching it.
    EXPECT_EQ(view.other.getValueLabel(), nullptr);

    // And a slider destroyed first leaves the label unbound.
    KnobListeningValueLabel label(nullptr);
    {
        SliderMidiAware s(juce::Slider::RotaryVerticalDrag, "short-lived");
        s.attachValueLabel(&label, gainMapper());
    }
    EXPECT_EQ(label.getBoundSlider(), nullptr);
    // No check follows: the call has only to return when there is no slider to read.
    label.synchronizeValue();
}

TEST(SliderMidiAware, SynchronizingWhileTypingLeavesTheText)
{
    View view;
    view.knob.setValue(0.5, juce::sendNotificationSync);
    view.openEditor();
    ASSERT_NE(view.editor(), nullptr);
    view.editor()->setText("4", true);
    view.knob.setValue(0.9, juce::sendNotificationSync); // a value change while typing
    view.label->synchronizeValue();
    ASSERT_TRUE(view.label->isBeingEdited());
    EXPECT_EQ(view.editor()->getText(), "4");
    // (4 + 12) / 24 = 0.667 replaces the 0.9 set meanwhile, so the typed text wins over a change
    // made during the edit.
    view.type("4");
    EXPECT_FLOAT_EQ(static_cast<float>(view.knob.getValue()), 16.0f / 24.0f) << "computed in 32-bit float";

    // Once the editor is closed, synchronisation reads the slider again.
    view.knob.setValue(0.25, juce::dontSendNotification);
    view.label->synchronizeValue();
    EXPECT_EQ(view.label->getText(), "-6.0 dB");
}

// The tests need JUCE's components and message loop, so they start through the support runner
// instead of the stock GoogleTest main.
int main(int argc, char** argv)
{
    return Tavrel::gui::testing::runTestsWithJuce(argc, argv);
}
