// Under test: AudioApplicationEditor and AudioProcessorEditor.

#include "SynthesisedMouse.h"
#include "TestApplication.h"
#include "WindowManagerAtoms.h"

#include "tavrel_audio/juce_ext/AudioApplicationEditor.h"
#include "tavrel_audio/juce_ext/AudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using Tavrel::Program;
using Tavrel::ProgrammableComponent;
using Tavrel::Range;
using Tavrel::Result;
using Tavrel::Variant;
using Tavrel::juce_ext::AudioApplicationEditor;
using Tavrel::juce_ext::AudioProcessorEditor;
using Tavrel::testing::mouseAt;
using Tavrel::testing::TestApplication;

namespace
{
// Has to be longer than 72 characters, because a title cut at that length is compared with
// `substring(0, 72)`; a shorter name would make that case pass without any cutting.
juce::String const longName("Presence and brightness of the second channel's high-gain voicing, post tone stack");

/** The test bridge with six host parameters: 4 is a switch, 5 has a name longer than a
    control's title. Its tail length can be chosen. */
class EditorTestApplication : public TestApplication
{
public:
    // The defaults chosen here return as numbers in the tests: Level's 0.25 is -5 on a slider
    // running from -10 to 10, and a panel reset is expected to report 0.250 for index 1 and 0.400
    // for index 3. Change one and those expectations have to change with it.
    EditorTestApplication() : TestApplication(false)
    {
        Program prototype("Default", 6, "Test Application", Tavrel::String());
        prototype.registerParameter(0, "Gain", 0.5f, Range<float>(0.0f, 1.0f));
        prototype.registerParameter(1, "Level", 0.25f, Range<float>(0.0f, 1.0f));
        prototype.registerParameter(2, "Treble", 0.6f, Range<float>(0.0f, 1.0f));
        prototype.registerParameter(3, "Bass", 0.4f, Range<float>(0.0f, 1.0f));
        prototype.registerParameter(4, "Bright", 0.0f, Range<float>(0.0f, 1.0f));
        prototype.registerParameter(5, Tavrel::juce_ext::fromJuceString(longName), 0.5f, Range<float>(0.0f, 1.0f));
        prototype.registerMetadata("Cabinet", Variant("Open 1x12"));
        prototype.registerMetadata("Routing", Variant("STEREO"));
        registerParameters(prototype);
        registerProgramBanks(Tavrel::File(), ".bank", "Factory", prototype, true);
        updateProgramBanksToLatestVersion();
        reloadCurrentProgram();
    }

    double getTailLengthSeconds() const override { return tailSeconds; }

    // In seconds, while the panel reports the tail in samples: 0.5 at a rate of 96000 is expected
    // as "tail 48000".
    double tailSeconds = 0.0;
};

/** What the parameters' listeners hear: gestures and values, in order. */
class ParameterRecorder : public juce::AudioProcessorParameter::Listener
{
public:
    // Keeps its own copy of the parameter pointers, so the destructor unregisters from the same
    // parameters it registered with. The processor has to outlive the recorder.
    explicit ParameterRecorder(juce::AudioProcessor& processor) : parameters(processor.getParameters())
    {
        for (auto* p : parameters)
            p->addListener(this);
    }
    ~ParameterRecorder() override
    {
        for (auto* p : parameters)
            p->removeListener(this);
    }

    void parameterValueChanged(int index, float value) override
    {
        // Three fixed decimals make the text predictable: 0.75 on parameter 0 becomes "value 0
        // 0.750". The value is the normalised one from 0 to 1, whatever range the slider shows.
        events.push_back("value " + std::to_string(index) + " " + juce::String(value, 3).toStdString());
    }
    void parameterGestureChanged(int index, bool starting) override
    {
        events.push_back((starting ? "begin " : "end ") + std::to_string(index));
    }

    // Grows until a test clears it, so a test with several steps clears it before the step it
    // wants to compare. There is no lock, so parameters have to be changed from one thread while a
    // recorder listens.
    std::vector<std::string> events;

private:
    juce::Array<juce::AudioProcessorParameter*> parameters;
};

// Turns the editor's overridable hooks into a list of words, so one comparison checks which hooks
// ran, how often and in what order.
class RecordingEditor : public AudioApplicationEditor
{
public:
    explicit RecordingEditor(TestApplication& bridge) : AudioApplicationEditor(bridge, "Main Window") {}
    // The timer has to stop while this class is still whole: a tick calls the idle hooks below,
    // and they append to `calls`, which is gone by the time the base destructor runs.
    ~RecordingEditor() override { stopTimer(); }

    void sliderValueChanged(juce::Slider*) override { calls.push_back("slider"); }
    void buttonClicked(juce::Button*) override { calls.push_back("button"); }
    void comboBoxChanged(juce::ComboBox*) override { calls.push_back("combo"); }
    void onIdleHighestPriority() override { calls.push_back("idle first"); }
    void onIdle() override { calls.push_back("idle"); }
    void onResize() override { calls.push_back("resize"); }

    // Counts exact matches only, so "idle" does not include the "idle first" entries.
    int count(std::string const& what) const
    {
        int n = 0;
        for (auto const& c : calls)
            n += (c == what) ? 1 : 0;
        return n;
    }

    std::vector<std::string> calls;
};

// Records the panel's hooks in call order, each with the value it was given, so a test sees both
// that a change was reported and which number came with it.
class RecordingPanel : public AudioProcessorEditor
{
public:
    RecordingPanel(AudioApplicationEditor* master, Tavrel::ParameterBinder* binder)
        : AudioProcessorEditor(master, 7, binder)
    {}

    void onControlledInstanceAdded(ProgrammableComponent* c) override
    {
        // The instance count is read inside the hook, which shows whether the list had already
        // changed when the hook ran: "added A of 1" means that A was in the list by then.
        calls.push_back("added " + c->getName().toStdString() + " of " + std::to_string(getNumControlledInstances()));
    }
    void onControlledInstanceRemoved(ProgrammableComponent* c) override
    {
        calls.push_back("removed " + c->getName().toStdString() + " of " + std::to_string(getNumControlledInstances()));
    }
    // The cast drops any fraction, so 96000.0 reads "rate 96000" and the expected strings need no
    // decimals.
    void onSampleRateChange(float v) override { calls.push_back("rate " + std::to_string(static_cast<int>(v))); }
    void onBlockSizeChange(int v) override { calls.push_back("block " + std::to_string(v)); }
    void onLatencyChange(int v) override { calls.push_back("latency " + std::to_string(v)); }
    void onTailLengthChange(int v) override { calls.push_back("tail " + std::to_string(v)); }
    void onRoutingModeChange(Tavrel::AudioProcessor::RoutingMode::Value v) override
    {
        calls.push_back("routing " + std::to_string(static_cast<int>(v)));
    }
    void onProcessingModeChange(Tavrel::AudioProcessor::ProcessingMode::Value v) override
    {
        calls.push_back("processing " + std::to_string(static_cast<int>(v)));
    }
    void onIdle() override { calls.push_back("idle"); }
    void onResize() override { calls.push_back("resize"); }

    std::vector<std::string> calls;
};

/** A processor instance that refuses changes when told to. */
class Instance : public ProgrammableComponent
{
public:
    Instance(char const* name, int parameterCount) : ProgrammableComponent(name, parameterCount)
    {
        registerMetadata("Model", Variant("Plain"));
    }

    // Answering false makes the instance keep its old value. The hook is const, so the answer
    // depends on the flag alone and a test can flip it between two calls.
    bool onParameterValueChangeRequested(int, float) const override { return !refuse; }
    Result onMetadataValueChangeRequested(Tavrel::String const&, Variant const&) const override
    {
        return refuse ? Result::failure("Refused") : Result::ok();
    }

    // Covers parameters and metadata together; a test that sets it has to clear it again before it
    // expects the instance to accept anything.
    bool refuse = false;
};

/** Runs the message loop until `done` or about two seconds have passed. */
void pumpUntil(std::function<bool()> const& done)
{
    // At most 100 slices of 20 ms each. The condition is tested before each slice, so one that
    // already holds returns without dispatching a message. A timeout is not reported, so the
    // caller has to check the outcome itself.
    for (int i = 0; i < 100 && !done(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}

// As std::string the text is compared by content with the literals in the expectations, and a
// failure prints it readably.
std::string text(Tavrel::String const& s)
{
    return s.toStdString();
}

// The member order matters: the editor and the recorder both refer to the bridge, so it is built
// first and destroyed last. The recorder goes first and can still unregister from living
// parameters.
struct EditorBases : ::testing::Test
{
    EditorTestApplication bridge;
    RecordingEditor editor{bridge};
    ParameterRecorder recorder{bridge};

    // The index has to name one of the six registered parameters, since the pointer is
    // dereferenced without a check.
    juce::AudioProcessorParameter& parameter(int i) { return *bridge.getParameters()[i]; }
};
} // namespace

//======================================================================================================
// Window editor

TEST_F(EditorBases, NameAndReferenceSizeIsSetOnce)
{
    EXPECT_EQ(editor.getName(), juce::String("Main Window"));
    EXPECT_EQ(editor.getResizeHelper(), nullptr);
    EXPECT_EQ(editor.getReferenceWidth(), 0);
    EXPECT_EQ(editor.getReferenceHeight(), 0);

    // The first call does three things at once: it creates the helper, stores the reference size
    // and resizes the window, which gives exactly one resize hook.
    editor.setReferenceSize(1600, 900);
    ASSERT_NE(editor.getResizeHelper(), nullptr);
    EXPECT_EQ(editor.getWidth(), 1600);
    EXPECT_EQ(editor.getHeight(), 900);
    EXPECT_EQ(editor.count("resize"), 1);

    // Half the reference size in both directions, so the ratio becomes 800 / 1600 = 0.5. Had the
    // second `setReferenceSize` taken effect, the reference would be 800 by 450 and the ratio 1.
    editor.setSize(800, 450);
    auto const* helper = editor.getResizeHelper();
    editor.setReferenceSize(800, 450);
    EXPECT_EQ(editor.getResizeHelper(), helper);
    EXPECT_EQ(editor.getReferenceWidth(), 1600);
    EXPECT_EQ(editor.getReferenceHeight(), 900);
    EXPECT_EQ(editor.getWidth(), 800);
    EXPECT_EQ(editor.getHeight(), 450);
    EXPECT_DOUBLE_EQ(helper->getRatio(), 0.5);
}

TEST_F(EditorBases, ListenedControlsReachTheSubclassInZOrder)
{
    // The controls are locals and the editor belongs to the fixture, so they are destroyed first;
    // a JUCE component takes itself out of its parent when it goes.
    juce::Slider slider;
    juce::ToggleButton button;
    juce::ComboBox combo;
    combo.addItem("One", 1);
    combo.addItem("Two", 2);

    // Index -1 appends and 0 inserts at the back. The slider and combo box first take 0 and 1,
    // then the button pushes them to 1 and 2. The calls also use both the reference and the
    // pointer form.
    editor.addMakeVisibleAndListen(slider, -1);
    editor.addMakeVisibleAndListen(&combo, -1);
    editor.addMakeVisibleAndListen(button, 0); // in front of the list: drawn behind the others

    EXPECT_EQ(editor.getIndexOfChildComponent(&button), 0);
    EXPECT_EQ(editor.getIndexOfChildComponent(&slider), 1);
    EXPECT_EQ(editor.getIndexOfChildComponent(&combo), 2);
    EXPECT_TRUE(slider.isVisible() && button.isVisible() && combo.isVisible());

    // Synchronous notification reaches the listeners before each call returns, so the order in
    // `calls` is the order of these lines and no message loop has to run.
    slider.setValue(3.0, juce::sendNotificationSync);
    button.setToggleState(true, juce::sendNotificationSync);
    combo.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(editor.calls, (std::vector<std::string>{"slider", "button", "combo"}));
    EXPECT_TRUE(recorder.events.empty()); // listening binds nothing
}

TEST_F(EditorBases, BoundSliderResetsToItsDefaultInOneGesture)
{
    struct Case
    {
        char const* what;
        std::function<void(juce::Slider&)> click;
    };
    Case const cases[] = {
        {"double-click", [](juce::Slider& s) { s.mouseDoubleClick(mouseAt(s, 50, 10, {}, 2)); }},
        {"Alt-click",
         [](juce::Slider& s) {
             // The left button is part of the modifiers because the event has to look like an
             // ordinary press with Alt held down, not like Alt alone.
             juce::ModifierKeys const alt(juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
             s.mouseDown(mouseAt(s, 50, 10, alt, 1));
             s.mouseUp(mouseAt(s, 50, 10, alt, 1));
         }},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both cases share the fixture's recorder and host parameter. In the second case the
        // parameter already holds 0.3 from the first, yet the whole gesture with its value is
        // still expected.
        recorder.events.clear();
        juce::Slider slider;
        slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange(0.0, 10.0);
        // Starts away from the default so that the reset really moves the slider, and silently so
        // that this setup leaves nothing in the recorder.
        slider.setValue(6.0, juce::dontSendNotification);
        slider.setBounds(0, 0, 200, 20);
        // The last argument is the normalised default and takes the place of the host parameter's
        // own 0.5. On the range 0 to 10 it becomes 3.0, so the range is set before binding.
        editor.addMakeVisibleAndBind(slider, 0, -1, 0.3f);

        EXPECT_TRUE(slider.isDoubleClickReturnEnabled());
        EXPECT_NEAR(slider.getDoubleClickReturnValue(), 3.0, 1.0e-6); // 0.3f over the range
        c.click(slider);
        EXPECT_NEAR(slider.getValue(), 3.0, 1.0e-6);
        EXPECT_EQ(recorder.events, (std::vector<std::string>{"begin 0", "value 0 0.300", "end 0"}));
        EXPECT_FLOAT_EQ(parameter(0).getValue(), 0.3f);
        EXPECT_EQ(editor.count("slider"), 0); // bound, not listened to
    }
}

TEST_F(EditorBases, BoundSliderSetsItsNormalisedValueAndBracketsADrag)
{
    juce::Slider slider;
    // Without a text box the track has the component's width to itself, which keeps the mouse
    // positions used below meaningful.
    slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange(0.0, 10.0);
    slider.setBounds(0, 0, 200, 20);
    editor.addMakeVisibleAndBind(&slider, 0, -1, 0.3f);
    EXPECT_TRUE(slider.isVisible());
    EXPECT_EQ(slider.getParentComponent(), &editor);
    EXPECT_EQ(slider.getTitle(), juce::String("Gain"));

    // A value set from code is not a drag, so the host hears the value without a gesture around
    // it: 7.5 of 10 gives 0.750.
    slider.setValue(7.5, juce::sendNotificationSync);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"value 0 0.750"}));
    EXPECT_FLOAT_EQ(bridge.current().getParameterValue(0), 0.75f); // the bridge heard it

    recorder.events.clear();
    // Press at x 40, then two moves to 100 and 160 on a slider 200 wide. The exact values depend
    // on JUCE's track layout, so the checks below fix only the gesture's shape and that the slider
    // ends beyond its middle, 5.0.
    slider.mouseDown(mouseAt(slider, 40, 10, juce::ModifierKeys::leftButtonModifier, 1));
    slider.mouseDrag(mouseAt(slider, 100, 10, juce::ModifierKeys::leftButtonModifier, 1));
    slider.mouseDrag(mouseAt(slider, 160, 10, juce::ModifierKeys::leftButtonModifier, 1));
    slider.mouseUp(mouseAt(slider, 160, 10, {}, 1));

    // Begin, one value for each of the two moves, and end make four. The assertion also protects
    // the `front` and `back` calls that follow.
    ASSERT_GE(recorder.events.size(), 4u);
    EXPECT_EQ(recorder.events.front(), "begin 0");
    EXPECT_EQ(recorder.events.back(), "end 0");
    int begins = 0, ends = 0, values = 0;
    for (auto const& e : recorder.events)
    {
        // `rfind` with position 0 can only match at the start of the text, so it serves as a
        // prefix test.
        begins += e.rfind("begin", 0) == 0 ? 1 : 0;
        ends += e.rfind("end", 0) == 0 ? 1 : 0;
        values += e.rfind("value 0 ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_GE(values, 2);
    EXPECT_FLOAT_EQ(parameter(0).getValue(), static_cast<float>(slider.getValue() / 10.0));
    EXPECT_GT(slider.getValue(), 5.0);
}

TEST_F(EditorBases, BoundSliderDefaultsTitlesAndMissingParameters)
{
    struct Case
    {
        char const* what;
        int parameterIndex;
        // For Level, -10 + 0.25 * 20 = -5; the long-named parameter's 0.5 lands on 0. An index
        // without a host parameter falls back to the low end, -10.
        double expectedReturnValue; // over the slider's range -10..10
        juce::String expectedTitle;
        std::vector<std::string> expectedEvents; // after moving to 5
    };
    Case const cases[] = {
        {"default from the host parameter", 1, -10.0 + 0.25 * 20.0, "Level", {"value 1 0.750"}},
        {"title cut to 72 characters", 5, 0.0, longName.substring(0, 72), {"value 5 0.750"}},
        {"no such host parameter", 99, -10.0, "", {}},
        {"negative index", -1, -10.0, "", {}},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        recorder.events.clear();
        juce::Slider slider;
        slider.setRange(-10.0, 10.0);
        // Placed at the low end so that moving to 5 is a real change: (5 + 10) / 20 = 0.75, the
        // value in the expected events.
        slider.setValue(-10.0, juce::dontSendNotification);
        editor.addMakeVisibleAndBind(slider, c.parameterIndex, -1);
        EXPECT_NEAR(slider.getDoubleClickReturnValue(), c.expectedReturnValue, 1.0e-6);
        EXPECT_EQ(slider.getTitle(), c.expectedTitle);
        slider.setValue(5.0, juce::sendNotificationSync);
        // Also sent to the sliders whose index names no parameter, where neither the move nor the
        // reset may reach the host. For the others only the first event is compared, so what the
        // double-click adds is left open.
        slider.mouseDoubleClick(mouseAt(slider, 1, 1, {}, 2));
        if (c.expectedEvents.empty())
            EXPECT_TRUE(recorder.events.empty());
        else
            EXPECT_EQ(recorder.events.front(), c.expectedEvents.front());
    }
    EXPECT_GT(longName.length(), 72);
}

TEST_F(EditorBases, BoundToggleButtonSetsOneAndZeroEachClickInItsOwnGesture)
{
    juce::ToggleButton button;
    editor.addMakeVisibleAndBind(button, 4, -1);
    EXPECT_TRUE(button.isVisible());
    EXPECT_EQ(button.getTitle(), juce::String("Bright"));

    struct Step
    {
        bool expectedState;
        std::vector<std::string> expectedEvents;
    };
    // The steps depend on each other: the same button is clicked twice, from off to on and back to
    // off.
    Step const steps[] = {
        {true, {"begin 4", "value 4 1.000", "end 4"}},
        {false, {"begin 4", "value 4 0.000", "end 4"}},
    };
    for (auto const& step : steps)
    {
        recorder.events.clear();
        // The click arrives as a message, so nothing has changed when this returns. Pumping until
        // three events are in waits for the closing "end" as well, not just for the value.
        button.triggerClick(); // a click posted as the button's own message
        pumpUntil([&] { return recorder.events.size() >= 3; });
        EXPECT_EQ(button.getToggleState(), step.expectedState);
        EXPECT_EQ(recorder.events, step.expectedEvents);
        EXPECT_FLOAT_EQ(bridge.current().getParameterValue(4), step.expectedState ? 1.0f : 0.0f);
    }
    EXPECT_EQ(editor.count("button"), 0);
}

TEST_F(EditorBases, HiddenWindowTicksCallNoIdleHookAndAForcedTickCallsBoth)
{
    // The editor was never put on the desktop, so it counts as hidden, and both the timer's
    // callback and an unforced `idle` must leave the counter alone.
    ASSERT_FALSE(editor.isShowing());
    editor.timerCallback();
    editor.idle(false);
    EXPECT_EQ(editor.getIdleTickCount(), 0u);
    EXPECT_EQ(editor.count("idle"), 0);
    EXPECT_EQ(editor.count("idle first"), 0);

    // Passing true skips the visibility check. Each forced tick counts once and runs the
    // high-priority hook before the ordinary one.
    editor.idle(true);
    editor.idle(true);
    EXPECT_EQ(editor.getIdleTickCount(), 2u);
    EXPECT_EQ(editor.calls, (std::vector<std::string>{"idle first", "idle", "idle first", "idle"}));
}

TEST_F(EditorBases, ShowingWindowTicksItsHooksAndItsPanels)
{
    // The rest needs a real window; without a display the test is skipped instead of failing.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    RecordingPanel panel(&editor, nullptr);
    editor.setReferenceSize(400, 300);
    editor.addAndMakeVisible(panel);
    panel.setBounds(0, 0, 100, 100);
    panel.idle(false); // the window is not on screen yet
    EXPECT_EQ(panel.getIdleTickCount(), 0u);

    editor.addToDesktop(0);
    editor.setVisible(true);
    ASSERT_TRUE(editor.isShowing());
    // Setting the reference size has already recorded a resize, which would otherwise stand in
    // front of the tick's two entries.
    editor.calls.clear();

    editor.timerCallback();
    EXPECT_EQ(editor.calls, (std::vector<std::string>{"idle first", "idle"}));
    // The same unforced call that did nothing above now counts, because the panel's parent window
    // is on screen.
    panel.idle(false);
    EXPECT_EQ(panel.getIdleTickCount(), 1u);
    EXPECT_EQ(panel.calls.back(), "idle");

    // The real timer drives the same tick.
    editor.startTimerHz(30);
    // The count starts at 1 from the direct call above, so two timer ticks are enough to end the
    // wait.
    pumpUntil([&] { return editor.getIdleTickCount() >= 3; });
    editor.stopTimer();
    EXPECT_GE(editor.getIdleTickCount(), 3u);

    // Once hidden, even a direct timer callback must not count. The timer was stopped before this,
    // so no tick of its own can slip in between reading the counter and comparing it.
    editor.setVisible(false);
    std::uint64_t const ticks = editor.getIdleTickCount();
    editor.timerCallback();
    EXPECT_EQ(editor.getIdleTickCount(), ticks);
    editor.removeFromDesktop();
}

//======================================================================================================
// Processor panel

TEST_F(EditorBases, PanelAnswersOfEachModeWithoutBindingsOrInstances)
{
    struct Case
    {
        int mode;
        char const* valueResult;
        char const* rangeResult;
        char const* metadataResult;
        char const* resetResult;
        // Covers the three setters only. Reset is judged apart, because in mode 0 it succeeds with
        // nothing bound, while setting index 99 or key "Drive" fails for want of a binding.
        bool okResults;
    };
    Case const cases[] = {
        {0, "Parameter binding not found for index: 99", "Parameter binding not found for index: 99",
         "Metadata binding not found for key: Drive", "OK", false},
        {1, "OK", "OK", "OK", "OK", true},
        {2, "KO", "KO", "KO", "KO", false},
        {-1, "KO", "KO", "KO", "KO", false},
    };
    Tavrel::ParameterBinder binder; // binds nothing
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.mode);
        RecordingPanel panel(&editor, &binder);
        // Mode 1 has no instances here, so nobody can refuse and each call ends in "OK". Modes 2
        // and -1 stand for values the panel does not know, which answer "KO" even to a reset.
        panel.setControlMode(c.mode);
        recorder.events.clear();

        Result const value = panel.setAudioProcessorParameterValue(99, 0.5f, true);
        Result const range = panel.setAudioProcessorParameterValueInRange(99, 0.5f, true);
        Result const metadata = panel.setAudioProcessorMetadataValue("Drive", Variant(1.0), true);
        Result const reset = panel.resetAudioProcessorToDefaultSettings(true);
        EXPECT_EQ(text(value.message), c.valueResult);
        EXPECT_EQ(text(range.message), c.rangeResult);
        EXPECT_EQ(text(metadata.message), c.metadataResult);
        EXPECT_EQ(text(reset.message), c.resetResult);
        EXPECT_EQ(value.success, c.okResults);
        EXPECT_EQ(range.success, c.okResults);
        EXPECT_EQ(metadata.success, c.okResults);
        EXPECT_TRUE(reset.success == (c.mode == 0 || c.mode == 1));
        // The code stays 0 on failure too, so a caller has to go by `success` or the message.
        EXPECT_EQ(value.code, 0);
        EXPECT_TRUE(recorder.events.empty());

        if (c.mode != 0) // in host mode reads are only for bound indices and keys
        {
            EXPECT_EQ(text(panel.getAudioProcessorParameterName(0)), "Unknown");
            EXPECT_EQ(panel.getAudioProcessorParameterValue(0), 0.0f);
            EXPECT_TRUE(panel.getAudioProcessorMetadataValue("Model").isNull());
        }
    }
}

TEST_F(EditorBases, PanelInHostModeDrivesBoundHostParametersAndMetadata)
{
    Tavrel::ParameterBinder binder;
    // The host's index comes first and the panel's second; the metadata binding has the same
    // order, host key and then panel key. The calls on the panel below use the panel's side.
    binder.addBinding(1, 0); // host "Level" is the panel's parameter 0
    binder.addBinding(3, 1); // host "Bass" is the panel's parameter 1
    binder.addMetadataBinding("Cabinet", "Cab");
    RecordingPanel panel(&editor, &binder);

    EXPECT_TRUE(panel.setAudioProcessorParameterValue(0, 0.8f, true).success);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"begin 1", "value 1 0.800", "end 1"}));
    EXPECT_FLOAT_EQ(bridge.current().getParameterValue(1), 0.8f);
    EXPECT_EQ(text(panel.getAudioProcessorParameterName(0)), "Level");
    EXPECT_FLOAT_EQ(panel.getAudioProcessorParameterValue(0), 0.8f);

    // Without notification the host parameter changes quietly: nobody hears of it.
    recorder.events.clear();
    EXPECT_TRUE(panel.setAudioProcessorParameterValue(0, 0.6f, false).success);
    // The quiet change leaves two values side by side: the host parameter holds 0.6 while the
    // bridge's program keeps 0.8, since the program follows the notifications.
    EXPECT_FLOAT_EQ(parameter(1).getValue(), 0.6f);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_FLOAT_EQ(bridge.current().getParameterValue(1), 0.8f);

    // Refused although index 0 is bound. An unbound index gets the "binding not found" message
    // instead, so the binding is looked up first.
    Result const inRange = panel.setAudioProcessorParameterValueInRange(0, 0.5f, true);
    EXPECT_FALSE(inRange.success);
    EXPECT_EQ(text(inRange.message), "Not supported");

    EXPECT_TRUE(panel.setAudioProcessorMetadataValue("Cab", Variant("Closed 4x12"), true).success);
    EXPECT_EQ(text(bridge.current().getMetadataValue("Cabinet").stringValue()), "Closed 4x12");
    EXPECT_EQ(text(panel.getAudioProcessorMetadataValue("Cab").stringValue()), "Closed 4x12");
    // From here the bridge rejects this host key. The panel has to pass on that answer unchanged,
    // and the earlier "Closed 4x12" has to survive.
    bridge.vetoedKey = "Cabinet";
    Result const vetoed = panel.setAudioProcessorMetadataValue("Cab", Variant("Open 2x12"), true);
    EXPECT_FALSE(vetoed.success);
    EXPECT_EQ(text(vetoed.message), "Refused"); // the bridge's own answer
    EXPECT_EQ(text(bridge.current().getMetadataValue("Cabinet").stringValue()), "Closed 4x12");

    // Reset: every bound host parameter back to its own default, each in its gesture.
    panel.setAudioProcessorParameterValue(1, 0.9f, true);
    recorder.events.clear();
    EXPECT_TRUE(panel.resetAudioProcessorToDefaultSettings(true).success);
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"begin 1", "value 1 0.250", "end 1", "begin 3", "value 3 0.400", "end 3"}));
    EXPECT_FLOAT_EQ(parameter(0).getValue(), 0.5f); // unbound: untouched
    recorder.events.clear();
    panel.setAudioProcessorParameterValue(1, 0.9f, false);
    EXPECT_TRUE(panel.resetAudioProcessorToDefaultSettings(false).success);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_FLOAT_EQ(parameter(3).getValue(), 0.4f);
}

TEST_F(EditorBases, PanelInHostModeWithoutBinderOrMasterSetsNothing)
{
    RecordingPanel noBinder(&editor, nullptr);
    EXPECT_EQ(text(noBinder.setAudioProcessorParameterValue(0, 0.5f, true).message),
              "Parameter binding not found for index: 0");
    // With no binder there is nothing to reset, which counts as success, while setting a value
    // fails as it does for a missing binding.
    EXPECT_TRUE(noBinder.resetAudioProcessorToDefaultSettings(true).success);

    Tavrel::ParameterBinder binder;
    binder.addBinding(1, 0);
    binder.addBinding(42, 1); // names no host parameter
    RecordingPanel unattached(nullptr, &binder);
    // The binding is found, but without a master editor there is no host parameter to set, hence
    // "KO" and not the missing-binding message.
    EXPECT_EQ(text(unattached.setAudioProcessorParameterValue(0, 0.5f, true).message), "KO");
    RecordingPanel attached(&editor, &binder);
    EXPECT_EQ(text(attached.setAudioProcessorParameterValue(1, 0.5f, true).message), "KO");
    // The binding to 42 is passed over without spoiling the result; the three events counted below
    // are the begin, value and end of host parameter 1.
    EXPECT_TRUE(attached.resetAudioProcessorToDefaultSettings(true).success);
    EXPECT_EQ(text(attached.getAudioProcessorParameterName(1)), "Unknown");
    EXPECT_TRUE(recorder.events.size() == 3u); // only the reset of host parameter 1
}

TEST_F(EditorBases, PanelInInstanceModeDrivesEveryInstanceOldestFirst)
{
    // The instances are declared before the panel and so outlive it; the panel is given only their
    // addresses. Their different parameter counts, 3 and 1, are what the index 2 check relies on.
    Instance a("A", 3);
    Instance b("B", 1);
    RecordingPanel panel(&editor, nullptr);
    panel.setControlMode(AudioProcessorEditor::instanceControlMode);
    panel.addControlledInstance(&a);
    panel.addControlledInstance(&b);
    EXPECT_EQ(panel.calls, (std::vector<std::string>{"added A of 1", "added B of 2"}));

    // Index 2: only A has it.
    EXPECT_TRUE(panel.setAudioProcessorParameterValue(2, 0.9f, true).success);
    EXPECT_FLOAT_EQ(a.getParameterValue(2), 0.9f);
    EXPECT_TRUE(panel.setAudioProcessorParameterValueInRange(0, 0.25f, true).success);
    EXPECT_FLOAT_EQ(a.getParameterValue(0), 0.25f);
    EXPECT_FLOAT_EQ(b.getParameterValue(0), 0.25f);

    // One instance refusing: the others still take the value, the result is "KO".
    b.refuse = true;
    Result const refused = panel.setAudioProcessorParameterValue(0, 0.7f, true);
    EXPECT_EQ(text(refused.message), "KO");
    EXPECT_FLOAT_EQ(a.getParameterValue(0), 0.7f);
    EXPECT_FLOAT_EQ(b.getParameterValue(0), 0.25f);
    Result const refusedMetadata = panel.setAudioProcessorMetadataValue("Model", Variant("Tweed"), true);
    EXPECT_EQ(text(refusedMetadata.message), "KO");
    EXPECT_EQ(text(a.getMetadataValue("Model").stringValue()), "Tweed");
    b.refuse = false;
    EXPECT_TRUE(panel.setAudioProcessorMetadataValue("Model", Variant("Plexi"), true).success);

    // Reads come from the first-added instance.
    EXPECT_EQ(text(panel.getAudioProcessorParameterName(1)), "Parameter 1");
    // A holds 0.7 and B still 0.25, so this read tells the two apart and shows which instance
    // answers.
    EXPECT_FLOAT_EQ(panel.getAudioProcessorParameterValue(0), 0.7f);
    EXPECT_EQ(text(panel.getAudioProcessorMetadataValue("Model").stringValue()), "Plexi");
    EXPECT_EQ(text(panel.getAudioProcessorParameterName(5)), "Unknown"); // beyond A's parameters

    EXPECT_TRUE(panel.resetAudioProcessorToDefaultSettings(true).success);
    EXPECT_FLOAT_EQ(a.getParameterValue(0), 0.5f);
    EXPECT_FLOAT_EQ(b.getParameterValue(0), 0.5f);
    EXPECT_EQ(text(b.getMetadataValue("Model").stringValue()), "Plain");
    EXPECT_TRUE(recorder.events.empty()); // the host is not involved
}

TEST_F(EditorBases, ResetControlledInstancesEmptiesTheListBeforeTheRemovalHooks)
{
    Instance a("A", 1);
    Instance b("B", 1);
    RecordingPanel panel(&editor, nullptr);
    panel.resetControlledInstances(); // empty: no hook
    EXPECT_TRUE(panel.calls.empty());
    panel.addControlledInstance(&a);
    panel.addControlledInstance(&b);
    panel.calls.clear();
    // Both entries say "of 0". If the instances left the list one at a time, with a hook after
    // each, the first would read "removed A of 1".
    panel.resetControlledInstances();
    EXPECT_EQ(panel.calls, (std::vector<std::string>{"removed A of 0", "removed B of 0"}));
    EXPECT_EQ(panel.getNumControlledInstances(), 0);
}

TEST_F(EditorBases, PanelTickReportsEachProcessorChangeOnce)
{
    bridge.setRateAndBufferSizeDetails(48000.0, 512);
    // The rate and block size are set before the panel exists, so they belong to its snapshot and
    // the first forced tick reports no change.
    RecordingPanel panel(&editor, nullptr); // snapshot taken here
    EXPECT_TRUE(panel.getViewportIgnoreDragFlag());
    EXPECT_FALSE(panel.isSkippingNextIdleCall());

    panel.idle(false); // not showing
    EXPECT_TRUE(panel.calls.empty());

    panel.idle(true);
    EXPECT_EQ(panel.calls, (std::vector<std::string>{"idle"}));

    bridge.setRateAndBufferSizeDetails(48000.0, 256);
    panel.calls.clear();
    // Two ticks after one change: the first reports the block size and remembers it, so the second
    // brings only "idle". The unchanged rate is not mentioned.
    panel.idle(true);
    panel.idle(true);
    EXPECT_EQ(panel.calls, (std::vector<std::string>{"block 256", "idle", "idle"}));

    bridge.setRateAndBufferSizeDetails(96000.0, 128);
    bridge.setLatencySamples(64);
    bridge.tailSeconds = 0.5;
    panel.calls.clear();
    // Four changes in one tick come in a fixed order with the idle hook last. The tail uses the
    // new rate: 0.5 s * 96000 = 48000 samples.
    panel.idle(true);
    EXPECT_EQ(panel.calls, (std::vector<std::string>{"rate 96000", "block 128", "latency 64", "tail 48000", "idle"}));
    EXPECT_FALSE(panel.isSkippingNextIdleCall());
    // One, two and one forced ticks make four; the unforced call at the start was not counted.
    EXPECT_EQ(panel.getIdleTickCount(), 4u);
}

TEST_F(EditorBases, PanelAttachedLaterTakesTheProcessorValuesWithoutHooks)
{
    bridge.setRateAndBufferSizeDetails(48000.0, 512);
    bridge.setLatencySamples(32);
    RecordingPanel panel(nullptr, nullptr);
    panel.idle(true); // no master editor: nothing, not even the counter
    EXPECT_EQ(panel.getIdleTickCount(), 0u);
    EXPECT_TRUE(panel.calls.empty());

    // Attaching takes the snapshot, 48000, 512 and latency 32, without calling a hook, so the next
    // tick finds nothing changed.
    panel.setMasterEditor(&editor);
    EXPECT_EQ(panel.getMasterEditor(), &editor);
    EXPECT_TRUE(panel.calls.empty());
    panel.idle(true);
    EXPECT_EQ(panel.calls, (std::vector<std::string>{"idle"}));

    bridge.setLatencySamples(0);
    panel.idle(true);
    // The list was not cleared, so the first "idle" is from the tick before. Going back to a
    // latency of 0 is reported like any other change.
    EXPECT_EQ(panel.calls, (std::vector<std::string>{"idle", "latency 0", "idle"}));
}

TEST_F(EditorBases, PanelResizeHelperKeepsItsReferenceSize)
{
    RecordingPanel panel(&editor, nullptr);
    EXPECT_EQ(panel.getResizeHelper(), nullptr);
    panel.resizeToReferenceSize(); // nothing without a helper
    EXPECT_EQ(panel.getWidth(), 0);

    // Creates the helper with its reference size; the single resize entry below is all that this
    // call and `resizeToReferenceSize` produce together.
    panel.setResizable(400, 300);
    ASSERT_NE(panel.getResizeHelper(), nullptr);
    EXPECT_EQ(panel.getResizeHelper()->getReferenceWidth(), 400);
    panel.resizeToReferenceSize();
    EXPECT_EQ(panel.getWidth(), 400);
    EXPECT_EQ(panel.getHeight(), 300);
    EXPECT_EQ(panel.calls, (std::vector<std::string>{"resize"}));

    juce::Component knob;
    panel.addAndMakeVisible(knob);
    knob.setBounds(0, 0, 40, 40);
    panel.setSize(200, 150);
    // The panel is at half its reference size, so the knob shrinks from 40 to 20 on each side.
    // Centred with no offset it sits at (200 - 20) / 2 = 90 and (150 - 20) / 2 = 65.
    panel.getResizeHelper()->centerInParent(knob, 0, 0);
    EXPECT_EQ(knob.getBounds(), juce::Rectangle<int>(90, 65, 20, 20));
}
