// Under test: SarvikModuleEditor.
// The module panel base over real instances of the model factory: user changes reach both
// processors or neither and are announced once, idle ticks read the processors back without a
// message, learn requests and metadata changes are announced, double-clicks return to the model's
// defaults, and a panel that is not live does nothing. The panels are painted offscreen; the
// button clicks go through the message loop (JUCE's click command).

#include "Source/SarvikModuleEditor.h"

#include "Source/core/SarvikModelFactory.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/tests/support/ConfigurationMenus.h"
#include "Source/tests/support/EditorTestSupport.h"
#include "models/dynamics/SimpleCompressor.h"
#include "models/effects/BrevantiReverb.h"
#include "tavrel_components/parameters/ParameterBinder.h"
#include "tavrel_core/tests/FileTestSupport.h"
#include "tavrel_gui_basics/midi_aware/ConfigurableControl.h"
#include "tavrel_gui_basics/midi_aware/SliderMidiAware.h"
#include "tavrel_gui_basics/midi_aware/SmallControls.h"
#include "tavrel_gui_basics/midi_aware/tests/MouseEvents.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using Tavrel::String;
using Tavrel::Variant;
using C = Tavrel::SimpleCompressor::Parameters;
using Instance = SarvikModule::Instance;
using Processor = Instance::Processor;
using Sarvik::ModelFactory;
using Sarvik::ModelTable;
using EditorMessage = SarvikModuleEditor::Message;

// A triggered click is posted to the message queue, so nothing happens until the loop runs. The
// call blocks for the whole time given, 20 ms by default.
void pump(int ms = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

/** One message as a listener copies it. */
struct Heard
{
    // Fields that a message does not fill keep these defaults. A learn message, for example,
    // leaves index at -1 and carries its parameter index inside learn.
    int type = -1;
    int index = -1;
    float value = 0.0f;
    std::string key;
    std::string text;
    Tavrel::MidiLearnRequest::Data learn;
};

/** Stands where the module controller listens: copies every message of the panel category. */
struct Recorder : Tavrel::MessageListener
{
    // The payload is an untyped pointer, so the type has to be checked before the cast. The last
    // branch takes whatever is neither a parameter nor a metadata change as a learn request, so a
    // new message type would need a branch of its own here.
    void onMessage(Tavrel::MessageBroadcaster*, Tavrel::Message const& message) override
    {
        if (message.category != EditorMessage::getCategory())
        {
            ++foreign;
            return;
        }
        Heard h;
        h.type = message.type;
        if (message.type == EditorMessage::ParameterChanged)
        {
            auto const& change = *static_cast<EditorMessage::ParameterChange const*>(message.data);
            h.index = change.index;
            h.value = change.value;
        }
        else if (message.type == EditorMessage::MetadataChanged)
        {
            auto const& change = *static_cast<EditorMessage::MetadataChange const*>(message.data);
            // The strings are copied into the record, so a test can read them after the broadcast
            // has ended.
            h.key = change.key.toStdString();
            h.text = change.value.stringValue().toStdString();
        }
        else
            h.learn = *static_cast<EditorMessage::MidiLearn const*>(message.data);
        // The record is stored before the callback runs, so the callback sees a list that already
        // contains the current message.
        heard.push_back(h);
        if (onHeard)
            onHeard(h);
    }

    std::vector<Heard> heard;
    // Messages of other categories are counted and not stored. The table of cases expects this to
    // stay 0.
    int foreign = 0;
    // An optional callback that runs inside the broadcast. It lets a test look at the processors
    // at the moment of the message, before the call that caused it has returned.
    std::function<void(Heard const&)> onHeard;
};

/** A compressor panel: two MIDI-aware knobs (one bound without learn), a plain JUCE slider over
    its own range, a MIDI-aware switch, a plain toggle and a hidden knob. */
class CompressorTestPanel : public SarvikModuleEditor
{
public:
    // The processors do not exist yet at this point, so titles and double-click values cannot be
    // set here. The panel takes those from the processors later, while ranges and bindings are
    // ready beforehand.
    CompressorTestPanel() : SarvikModuleEditor(nullptr, C::count, &Tavrel::FalseParameterBinder::getInstance())
    {
        for (auto* knob : {&threshold, &ratio, &attack})
        {
            knob->setRange(0.0, 1.0);
            knob->setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        }
        // A range other than 0 … 1 shows that normalised values are converted for the slider: 0.5
        // lands on -2 + 4 * 0.5 = 0.
        plainMakeup.setRange(-2.0, 2.0);
        plainMakeup.setSliderStyle(juce::Slider::LinearHorizontal);
        plainMakeup.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        // A text button does not change its toggle state on a click unless this is set, and the
        // panel would then have no on or off to send.
        status.setClickingTogglesState(true);
        plainStatus.setClickingTogglesState(true);

        // The third argument makes the control visible and the fourth connects it to MIDI learn.
        // Ratio goes without learn and Attack without visibility, so the tests have a control for
        // both cases.
        addControlAndBind(&threshold, C::Threshold, true, true);
        addControlAndBind(&ratio, C::Ratio, true, false);
        addControlAndBind(&plainMakeup, C::MakeupGain, true, true);
        addControlAndBind(&status, C::Status, true, true);
        // Two switches share the Status parameter. A click on one does not move the other at once;
        // the next idle tick brings them together.
        addControlAndBind(&plainStatus, C::Status, true, true);
        addControlAndBind(&attack, C::Attack, false, true);

        // The layout leaves the strip from y = 92 to 98 free: the knobs end at 90 and the makeup
        // slider starts at 100. The snapshot test compares that strip as plain background, so a
        // control placed there would break it.
        setSize(360, 140);
        threshold.setBounds(10, 10, 80, 80);
        ratio.setBounds(100, 10, 80, 80);
        status.setBounds(190, 30, 70, 40);
        plainStatus.setBounds(270, 30, 80, 40);
        plainMakeup.setBounds(10, 100, 340, 30);
        attack.setBounds(0, 0, 10, 10);
    }

    // One flat colour, so pixels that differ between two renderings come from the controls.
    void paint(juce::Graphics& g) override { g.fillAll(SarvikLookAndFeel::getThemeBackgroundColour()); }
    // The hook calls are kept in order with their values, apart from the recorder's messages,
    // because some changes cause one and not the other.
    void onBoundParameterValueChanged(int index, float value) override { hooked.push_back({index, value}); }
    void onSlotIdChanged(int id) override { slots.push_back(id); }

    SliderMidiAware threshold{juce::Slider::RotaryHorizontalVerticalDrag, "Threshold"};
    SliderMidiAware ratio{juce::Slider::RotaryHorizontalVerticalDrag, "Ratio"};
    SliderMidiAware attack{juce::Slider::RotaryHorizontalVerticalDrag, "Attack"};
    juce::Slider plainMakeup{"Makeup"};
    TextButtonMidiAware status{"On"};
    juce::ToggleButton plainStatus{"Bypass"};

    std::vector<std::pair<int, float>> hooked;
    std::vector<int> slots;
};

/** A compressor whose veto refuses Ratio values above 0.9 and Threshold values below 0.1. */
struct FussyCompressor : Tavrel::SimpleCompressor
{
    using SimpleCompressor::SimpleCompressor;
    // Both limits are strict, so 0.9 and 0.1 themselves still pass. What is not refused here goes
    // on to the normal check of the base class, which may refuse it for its own reasons.
    bool onParameterValueChangeRequested(int index, float value) const override
    {
        if (index == C::Ratio && value > 0.9f)
            return false;
        if (index == C::Threshold && value < 0.1f)
            return false;
        return SimpleCompressor::onParameterValueChangeRequested(index, value);
    }
};

/** A reverb whose veto refuses the "Chamber" model. */
struct NoChamberReverb : Tavrel::BrevantiReverb
{
    using BrevantiReverb::BrevantiReverb;
    // The test looks at the value and not at the key, so the text is refused under whatever key it
    // is sent. Values that are not strings skip the comparison and go to the base class.
    Tavrel::Result onMetadataValueChangeRequested(String const& key, Variant const& value) const override
    {
        if (value.isString() && value.stringValue().equals(Metadata::Value::Chamber))
            return Tavrel::Result::failure("no chamber here");
        return BrevantiReverb::onMetadataValueChangeRequested(key, value);
    }
};

/** The plug-in object with an editor window base as the panels' master editor, made on first
    use and released before JUCE shuts down. */
struct Rig
{
    // The editor is built from the application, so the application has to be declared first.
    // Members are destroyed in reverse order, which takes the editor away before the application
    // it refers to.
    SarvikAudioApplication application;
    Tavrel::juce_ext::AudioApplicationEditor master{application, "Window"};

    // The pointer lives inside a function so that it exists before its first use, whichever test
    // runs first. It is returned by reference so that the same pointer can be filled by get and
    // emptied at the end.
    static std::unique_ptr<Rig>& holder()
    {
        static std::unique_ptr<Rig> rig;
        return rig;
    }
    static Rig& get()
    {
        if (holder() == nullptr)
            holder() = std::make_unique<Rig>();
        return *holder();
    }
};

struct RigRelease : ::testing::Environment
{
    // The test framework calls this after the last test. Left to the static pointer, the rig would
    // be destroyed at program exit, when JUCE is already gone.
    void TearDown() override { Rig::holder().reset(); }
};

/** A "Comp" instance of the factory carrying a compressor test panel, made live the way the
    controller does (master editor, listener), with a recorder attached. */
struct LiveComp
{
    // With live set to false the master editor is left out, which gives a panel that has
    // processors but ignores its input. If the panel is not of the expected type the constructor
    // returns early and panel stays null, so tests check it before use.
    explicit LiveComp(bool live = true)
    {
        // The maker has to be set before createInstance, which is where the panel gets built. The
        // registration that follows keeps this maker from serving later tests, one of which
        // expects the regular one.
        ModelFactory::setPanelMaker([](int) -> SarvikModule::Panel* { return new CompressorTestPanel(); });
        SarvikModule const comp(ModelTable::Comp, ModelTable::getModuleType(ModelTable::Comp),
                                ModelTable::getName(ModelTable::Comp), ModelFactory::getBuilder(ModelTable::Comp));
        instance.reset(comp.createInstance());
        SarvikModuleEditor::registerWithModelFactory();
        panel = dynamic_cast<CompressorTestPanel*>(SarvikModuleEditor::of(instance.get()));
        if (panel == nullptr)
            return;
        panel->setLookAndFeel(&SarvikLookAndFeel::getInstance());
        if (live)
            panel->setMasterEditor(&Rig::get().master);
        // The recorder is attached last, so messages sent while the panel is being set up would
        // not be in its list.
        panel->attachListener(&recorder);
    }
    // The body runs before the members are destroyed, so the panel still exists here. Clearing the
    // pointer keeps the panel from referring to a shared look and feel while it is torn down.
    ~LiveComp()
    {
        if (panel != nullptr)
            panel->setLookAndFeel(nullptr);
    }

    Processor& left() const { return *instance->getProcessor(0); }
    Processor& right() const { return *instance->getProcessor(1); }

    // Declared before the instance and so destroyed after it. The panel's pointer to its listener
    // stays valid for as long as the panel lives, and no detach is needed.
    Recorder recorder;
    std::unique_ptr<Instance> instance;
    CompressorTestPanel* panel = nullptr;
};

/** An instance built by hand over a real compressor (left) and a fussy one (right). */
struct FussyComp
{
    // The strict processor is on the right, the side that is written second. The left one has then
    // already accepted the value when the refusal comes, so these tests exercise the way back and
    // not just an early stop.
    FussyComp()
    {
        auto* panel = new CompressorTestPanel();
        instance = std::make_unique<Instance>(ModelTable::Comp, panel, new Tavrel::SimpleCompressor("Comp", 44100.0f),
                                              new FussyCompressor("Comp", 44100.0f));
        this->panel = panel;
        panel->setMasterEditor(&Rig::get().master);
        panel->attachListener(&recorder);
    }

    Processor& left() const { return *instance->getProcessor(0); }
    Processor& right() const { return *instance->getProcessor(1); }

    Recorder recorder;
    std::unique_ptr<Instance> instance;
    CompressorTestPanel* panel = nullptr;
};

using SarvikTestSupport::choose;

// Submenus count as one item, as the iterator does not enter them. A control with an empty menu
// gives 0.
int countItems(ConfigurableControl const& control)
{
    int n = 0;
    for (juce::PopupMenu::MenuItemIterator it(control.getConfigurationMenu()); it.next();)
        ++n;
    return n;
}

//======================================================================================================

TEST(ModuleEditor, TheFactoryGivesEveryModelALivePanelWiredToItsTwoProcessors)
{
    // Registered when the program started.
    EXPECT_EQ(ModelFactory::getPanelMaker(), &SarvikModuleEditor::makePanel);
    // Each model is built through its own factory builder, and the trace names the model in a
    // failure message.
    for (int model = 0; model < ModelTable::count; ++model)
    {
        SCOPED_TRACE(ModelTable::getName(model));
        SarvikModule const module(model, ModelTable::getModuleType(model), ModelTable::getName(model),
                                  ModelFactory::getBuilder(model));
        std::unique_ptr<Instance> const instance(module.createInstance());
        SarvikModuleEditor* const panel = SarvikModuleEditor::of(instance.get());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->getControlMode(), SarvikModuleEditor::instanceControlMode);
        ASSERT_EQ(panel->getNumControlledInstances(), 2);
        EXPECT_EQ(panel->getControlledInstance(0), instance->getProcessor(0));
        EXPECT_EQ(panel->getControlledInstance(1), instance->getProcessor(1));
        // Two processors are controlled, so index 2 is the first one past the end and gives null.
        EXPECT_EQ(panel->getControlledInstance(2), nullptr);
        EXPECT_EQ(panel->getModuleInstance(), instance.get());
        EXPECT_EQ(panel->getMasterEditor(), nullptr) << "the controller hands over the master editor";
        EXPECT_EQ(panel->getParameterBinder(), &Tavrel::FalseParameterBinder::getInstance());
        // Both start as the opposite of what is expected, so a call that wrote nothing would fail
        // the checks. The panel lets clicks on its own background through while its controls still
        // receive theirs.
        bool self = true, children = false;
        panel->getInterceptsMouseClicks(self, children);
        EXPECT_FALSE(self);
        EXPECT_TRUE(children);
        // The editor-side and the instance-side views of the controlled list are one list.
        auto const& asEditor = static_cast<Tavrel::juce_ext::AudioProcessorEditor const&>(*panel);
        EXPECT_EQ(asEditor.getNumControlledInstances(), 2);
        EXPECT_EQ(asEditor.getControlMode(), Tavrel::juce_ext::AudioProcessorEditor::instanceControlMode);
    }
}

TEST(ModuleEditor, UserChangesLearnRequestsAndRefreshesAnnounceExactlyWhatTheyShould)
{
    // Each case starts from a fresh live "Comp" whose panel has ticked once.
    struct Case
    {
        // A case acts on the panel, then the loop below compares the message types and hook calls
        // in order. The check function is for details beyond those lists and may be empty.
        char const* what;
        std::function<void(LiveComp&)> act;
        std::vector<int> types;                    // messages heard, in order
        std::vector<std::pair<int, float>> hooked; // onBoundParameterValueChanged calls
        std::function<void(LiveComp&)> check;
    };
    float const thresholdDefault = 30.0f / 42.0f; // -6 dB over -36 … 6

    std::vector<Case> const cases = {
        {"a knob moved by the user sets both processors, then one type 0, then the hook",
         [](LiveComp& c) {
             // This callback runs in the middle of setValue below. The recorder would show one
             // message in either order, so the order of processors, message and hook can be
             // checked only from inside the broadcast.
             c.recorder.onHeard = [&c](Heard const&) {
                 // Both processors hold the value by the time the controller hears of it.
                 EXPECT_FLOAT_EQ(c.left().getParameterValue(C::Threshold), 0.25f);
                 EXPECT_FLOAT_EQ(c.right().getParameterValue(C::Threshold), 0.25f);
                 EXPECT_TRUE(c.panel->hooked.empty()) << "the hook comes after the message";
             };
             c.panel->threshold.setValue(0.25, juce::sendNotificationSync);
         },
         {EditorMessage::ParameterChanged},
         {{C::Threshold, 0.25f}},
         [](LiveComp& c) {
             EXPECT_EQ(c.recorder.heard[0].index, C::Threshold);
             EXPECT_FLOAT_EQ(c.recorder.heard[0].value, 0.25f);
         }},
        {"a refresh that moves the knob to the processors' value says nothing",
         [](LiveComp& c) {
             // The values are written straight to the processors, as automation would do it, so
             // the tick is the first the panel learns of them.
             c.left().setParameterValue(C::Ratio, 0.8f);
             c.right().setParameterValue(C::Ratio, 0.8f);
             c.panel->idle(false);
         },
         {},
         {},
         [](LiveComp& c) { EXPECT_DOUBLE_EQ(c.panel->ratio.getValue(), 0.8f); }},
        {"a switch reads on at exactly 0.5",
         [](LiveComp& c) {
             // This case and the next sit on both sides of the threshold: 0.5 counts as on and
             // 0.49 as off.
             c.left().setParameterValue(C::Status, 0.5f);
             c.right().setParameterValue(C::Status, 0.5f);
             c.panel->idle(true);
         },
         {},
         {},
         [](LiveComp& c) {
             EXPECT_TRUE(c.panel->status.getToggleState());
             EXPECT_TRUE(c.panel->plainStatus.getToggleState());
         }},
        {"a switch reads off at 0.49",
         [](LiveComp& c) {
             c.left().setParameterValue(C::Status, 0.49f);
             c.right().setParameterValue(C::Status, 0.49f);
             c.panel->idle(true);
         },
         {},
         {},
         [](LiveComp& c) {
             EXPECT_FALSE(c.panel->status.getToggleState());
             EXPECT_FALSE(c.panel->plainStatus.getToggleState());
         }},
        {"a clicked switch sends 0 when it goes off and 1 when it goes on",
         [](LiveComp& c) {
             c.panel->status.triggerClick(); // on after the first tick: goes off
             pump();
             // The processors already hold 0 from the first click. The second switch still sends
             // its own 0, so a click is announced even when it does not change the parameter.
             c.panel->plainStatus.triggerClick(); // not refreshed since: still on, goes off too
             pump();
             // This switch has been off since the first click, so it goes on and sends 1. The
             // values heard are 0, 0, 1.
             c.panel->status.triggerClick();
             pump();
         },
         {EditorMessage::ParameterChanged, EditorMessage::ParameterChanged, EditorMessage::ParameterChanged},
         {{C::Status, 0.0f}, {C::Status, 0.0f}, {C::Status, 1.0f}},
         [](LiveComp& c) {
             EXPECT_FLOAT_EQ(c.recorder.heard[2].value, 1.0f);
             EXPECT_FLOAT_EQ(c.left().getParameterValue(C::Status), 1.0f);
             EXPECT_FLOAT_EQ(c.right().getParameterValue(C::Status), 1.0f);
         }},
        {"a value set in range announces the normalised value the left processor holds",
         [](LiveComp& c) {
             // The value is normalised first: (-15 + 36) / 42 = 0.5. No hook is expected, because
             // the change comes from a call and not from a bound control.
             EXPECT_TRUE(c.panel->setAudioProcessorParameterValueInRange(C::Threshold, -15.0f, true).wasOk());
         },
         {EditorMessage::ParameterChanged},
         {},
         [](LiveComp& c) {
             EXPECT_FLOAT_EQ(c.recorder.heard[0].value, 0.5f) << "-15 dB is the middle of -36 … 6";
             EXPECT_FLOAT_EQ(c.recorder.heard[0].value, c.left().getParameterValue(C::Threshold));
             EXPECT_FLOAT_EQ(c.right().getParameterValue(C::Threshold), 0.5f);
         }},
        {"learn with global scope gives type 3 with the bound index over 0 … 1",
         [](LiveComp& c) { EXPECT_TRUE(choose(c.panel->threshold, MidiConfigurableControl::globalLearnItemText)); },
         {EditorMessage::GlobalMidiLearn},
         {},
         [](LiveComp& c) {
             // The parameter index comes from the knob's binding, as the knob itself does not know
             // which parameter it drives.
             auto const& learn = c.recorder.heard[0].learn;
             EXPECT_EQ(learn.parameterIndex, C::Threshold);
             EXPECT_EQ(learn.min, 0.0f);
             EXPECT_EQ(learn.max, 1.0f);
             EXPECT_TRUE(learn.data.isNull());
             EXPECT_FALSE(learn.tap);
         }},
        {"learn with preset scope gives type 2, from a switch too",
         [](LiveComp& c) {
             EXPECT_TRUE(choose(c.panel->threshold, MidiConfigurableControl::presetLearnItemText));
             EXPECT_TRUE(choose(c.panel->status, MidiConfigurableControl::presetLearnItemText));
         },
         {EditorMessage::PresetMidiLearn, EditorMessage::PresetMidiLearn},
         {},
         [](LiveComp& c) {
             EXPECT_EQ(c.recorder.heard[0].learn.parameterIndex, C::Threshold);
             EXPECT_EQ(c.recorder.heard[1].learn.parameterIndex, C::Status);
         }},
        {"a request of another scope is dropped",
         [](LiveComp& c) {
             // The request is handed to the panel directly, because the knob's menu offers just
             // the preset and global scopes. Type 7 matches neither, so no message results.
             Tavrel::MidiLearnRequest request;
             request.type = 7;
             request.data.parameterIndex = C::Threshold;
             c.panel->onMidiLearn(request);
         },
         {},
         {},
         {}},
        {"no learn without the flag, nor from a control that is not MIDI-aware",
         [](LiveComp& c) {
             // Without a learn listener the menu has no items, so choosing the learn entry fails.
             // Visibility plays no part: the hidden Attack knob has its listener.
             EXPECT_EQ(c.panel->ratio.getMidiLearnListener(), nullptr);
             EXPECT_EQ(countItems(c.panel->ratio), 0);
             EXPECT_FALSE(choose(c.panel->ratio, MidiConfigurableControl::globalLearnItemText));
             EXPECT_EQ(c.panel->threshold.getMidiLearnListener(), c.panel);
             EXPECT_EQ(c.panel->attack.getMidiLearnListener(), c.panel) << "hidden, but bound with learn";
         },
         {},
         {},
         {}},
        {"a double-click returns a knob to the model default, and reaches both processors",
         [](LiveComp& c) {
             // The knob is moved off its default first. A return from 30/42 to 30/42 would be no
             // change, and the double-click would leave nothing to observe.
             c.panel->threshold.setValue(0.1, juce::sendNotificationSync);
             using namespace MidiAwareTesting;
             c.panel->threshold.mouseDoubleClick(eventAt(c.panel->threshold, 40.0f, 40.0f, left, 2));
         },
         {EditorMessage::ParameterChanged, EditorMessage::ParameterChanged},
         {{C::Threshold, 0.1f}, {C::Threshold, thresholdDefault}},
         [thresholdDefault](LiveComp& c) {
             EXPECT_NEAR(c.panel->threshold.getValue(), thresholdDefault, 1e-6);
             EXPECT_FLOAT_EQ(c.left().getParameterValue(C::Threshold), thresholdDefault);
             EXPECT_FLOAT_EQ(c.right().getParameterValue(C::Threshold), thresholdDefault);
         }},
        {"an alt-click returns a knob to the default as well",
         [](LiveComp& c) {
             // Ratio's default is 0.5, so it is moved to 0.9 first to make the return visible as a
             // second message.
             c.panel->ratio.setValue(0.9, juce::sendNotificationSync);
             using namespace MidiAwareTesting;
             c.panel->ratio.mouseDown(eventAt(c.panel->ratio, 40.0f, 40.0f, left | alt, 1, 0, {40.0f, 40.0f}));
             c.panel->ratio.mouseUp(eventAt(c.panel->ratio, 40.0f, 40.0f, left | alt, 1, 30, {40.0f, 40.0f}));
         },
         {EditorMessage::ParameterChanged, EditorMessage::ParameterChanged},
         {{C::Ratio, 0.9f}, {C::Ratio, 0.5f}},
         {}},
        {"the default of a slider over its own range is mapped into that range",
         [](LiveComp& c) {
             EXPECT_TRUE(c.panel->plainMakeup.isDoubleClickReturnEnabled());
             EXPECT_DOUBLE_EQ(c.panel->plainMakeup.getDoubleClickReturnValue(), -2.0 + 4.0 * 0.5);
         },
         {},
         {},
         {}},
        {"an unbound slider's changes are ignored",
         [](LiveComp& c) {
             // The panel hears this slider but finds no index for it. The listener is removed
             // again because the slider goes out of scope before the panel does.
             juce::Slider stray;
             stray.addListener(c.panel);
             stray.setValue(0.3, juce::sendNotificationSync);
             stray.removeListener(c.panel);
         },
         {},
         {},
         {}},
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new instance per case keeps values, messages and bindings of one case out of the next.
        LiveComp comp;
        ASSERT_NE(comp.panel, nullptr);
        // The first tick brings the controls in line with the processors. Without it the switches
        // would start off although the Status parameter is on, and the click case would come out
        // reversed.
        comp.panel->idle(true);
        comp.panel->hooked.clear();
        c.act(comp);
        std::vector<int> types;
        for (auto const& h : comp.recorder.heard)
            types.push_back(h.type);
        EXPECT_EQ(types, c.types);
        // The sizes have to match before the loop below indexes both lists.
        ASSERT_EQ(comp.panel->hooked.size(), c.hooked.size());
        for (std::size_t i = 0; i < c.hooked.size(); ++i)
        {
            EXPECT_EQ(comp.panel->hooked[i].first, c.hooked[i].first);
            EXPECT_NEAR(comp.panel->hooked[i].second, c.hooked[i].second, 1e-6f);
        }
        EXPECT_EQ(comp.recorder.foreign, 0);
        // The check functions read heard[0] up to heard[2] without looking at the size, so the
        // test stops here if messages are missing.
        ASSERT_EQ(comp.recorder.heard.size(), c.types.size());
        if (c.check)
            c.check(comp);
        // Whatever happened, the two processors agree afterwards.
        for (int i = 0; i < C::count; ++i)
        {
            // The factory locks Attack on processor 0, so the two sides need not agree on it.
            // Release is left out of the comparison as well.
            if (i != C::Attack && i != C::Release)
            {
                EXPECT_EQ(comp.left().getParameterValue(i), comp.right().getParameterValue(i)) << "parameter " << i;
            }
        }
    }
}

TEST(ModuleEditor, TitlesAndDoubleClickValuesComeFromTheProcessors)
{
    LiveComp comp;
    ASSERT_NE(comp.panel, nullptr);
    EXPECT_EQ(comp.panel->threshold.getTitle(), "Threshold");
    EXPECT_EQ(comp.panel->ratio.getTitle(), "Ratio");
    // The slider was constructed with the name "Makeup", so this title can only have come from the
    // processor.
    EXPECT_EQ(comp.panel->plainMakeup.getTitle(), "Makeup Gain");
    EXPECT_EQ(comp.panel->status.getTitle(), "Status");
    EXPECT_EQ(comp.panel->attack.getTitle(), "Attack");
    EXPECT_NEAR(comp.panel->threshold.getDoubleClickReturnValue(), 30.0 / 42.0, 1e-6);
    EXPECT_NEAR(comp.panel->attack.getDoubleClickReturnValue(), comp.left().getParameterDefaultValue(C::Attack), 1e-6);
    EXPECT_TRUE(comp.panel->threshold.isVisible());
    EXPECT_FALSE(comp.panel->attack.isVisible()) << "bound as a hidden child";
    EXPECT_EQ(comp.panel->attack.getParentComponent(), comp.panel);

    // Binding again replaces the index.
    comp.panel->addControlAndBind(&comp.panel->ratio, C::MakeupGain, true, false);
    EXPECT_EQ(comp.panel->getBoundIndex(&comp.panel->ratio), C::MakeupGain);
    // The change has to follow the new binding: Makeup Gain becomes 0.75 and Ratio keeps its
    // default of 0.5.
    comp.panel->ratio.setValue(0.75, juce::sendNotificationSync);
    ASSERT_EQ(comp.recorder.heard.size(), 1u);
    EXPECT_EQ(comp.recorder.heard[0].index, C::MakeupGain);
    EXPECT_FLOAT_EQ(comp.right().getParameterValue(C::MakeupGain), 0.75f);
    EXPECT_FLOAT_EQ(comp.right().getParameterValue(C::Ratio), 0.5f);
}

TEST(ModuleEditor, ARefusalByEitherProcessorLeavesBothAsTheyWereAndSaysNothing)
{
    struct Case
    {
        char const* what;
        int index;
        float value;
    };
    Case const cases[] = {
        {"the right one vetoes a high ratio", C::Ratio, 0.95f},
        {"the right one vetoes a low threshold", C::Threshold, 0.05f},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        FussyComp comp;
        // Both sides have to start equal, or a value put back on one of them could not be told
        // from a disagreement that was there before.
        float const before = comp.left().getParameterValue(c.index);
        ASSERT_EQ(before, comp.right().getParameterValue(c.index));

        // The left processor accepts 0.95 or 0.05 and the right one refuses it. The call then has
        // to restore the left one, report "KO" and send nothing.
        Tavrel::Result const result = comp.panel->setAudioProcessorParameterValue(c.index, c.value, true);
        EXPECT_TRUE(result.failed());
        EXPECT_TRUE(result.message.equals("KO"));
        EXPECT_EQ(comp.left().getParameterValue(c.index), before) << "the left one got its value back";
        EXPECT_EQ(comp.right().getParameterValue(c.index), before);
        EXPECT_TRUE(comp.recorder.heard.empty());

        // The same through the knob: nothing is announced, the hook still runs, and the next
        // tick shows the processors' value again.
        juce::Slider& knob = c.index == C::Ratio ? static_cast<juce::Slider&>(comp.panel->ratio)
                                                 : static_cast<juce::Slider&>(comp.panel->threshold);
        knob.setValue(c.value, juce::sendNotificationSync);
        EXPECT_TRUE(comp.recorder.heard.empty());
        // One entry, from the knob alone. The direct call above was refused too but does not run
        // the hook.
        ASSERT_EQ(comp.panel->hooked.size(), 1u);
        EXPECT_EQ(comp.left().getParameterValue(c.index), before);
        // A refused value stays on the knob until this tick reads the processors back, so the knob
        // and the sound differ for that long.
        comp.panel->idle(true);
        EXPECT_NEAR(knob.getValue(), before, 1e-6);

        // In range as well.
        EXPECT_TRUE(comp.panel->setAudioProcessorParameterValueInRange(C::Ratio, 3.9f, true).failed());
        EXPECT_EQ(comp.left().getParameterValue(C::Ratio), comp.right().getParameterValue(C::Ratio));
        EXPECT_TRUE(comp.recorder.heard.empty());
    }

    // The left one refuses (the factory locks "Attack" on processor 0): the right one is not
    // touched at all.
    LiveComp comp;
    float const attack = comp.right().getParameterValue(C::Attack);
    EXPECT_TRUE(comp.panel->setAudioProcessorParameterValue(C::Attack, 0.2f, true).failed());
    EXPECT_EQ(comp.right().getParameterValue(C::Attack), attack);
    EXPECT_TRUE(comp.recorder.heard.empty());

    // An index that no processor has is skipped and not a failure.
    EXPECT_TRUE(comp.panel->setAudioProcessorParameterValue(C::count + 3, 0.2f, true).wasOk());
    // Skipping counts as success, so the message goes out with the index as it was given. A
    // listener can therefore receive an index beyond the model's parameters and has to allow for
    // it.
    ASSERT_EQ(comp.recorder.heard.size(), 1u);
    EXPECT_EQ(comp.recorder.heard[0].index, C::count + 3);
}

TEST(ModuleEditor, MetadataGoesToBothReverbsOrNeither)
{
    using R = Tavrel::BrevantiReverb;
    // The panel has no parameters and no bound controls. Metadata goes by key, so it needs
    // neither.
    auto* panel = new SarvikModuleEditor(nullptr, 0, &Tavrel::FalseParameterBinder::getInstance());
    Instance instance(ModelTable::Reverb, panel, new R("Reverb", 44100.0f), new NoChamberReverb("Reverb", 44100.0f));
    panel->setMasterEditor(&Rig::get().master);
    Recorder recorder;
    panel->attachListener(&recorder);
    String const key(R::Metadata::Model);

    // Both processors accept Studio, which also sets the value that the refused change below has
    // to come back to.
    EXPECT_TRUE(panel->setAudioProcessorMetadataValue(key, Variant(R::Metadata::Value::Studio), true).wasOk());
    ASSERT_EQ(recorder.heard.size(), 1u);
    EXPECT_EQ(recorder.heard[0].type, EditorMessage::MetadataChanged);
    EXPECT_EQ(recorder.heard[0].key, "Model");
    EXPECT_EQ(recorder.heard[0].text, "Studio");
    for (int side : {0, 1})
        EXPECT_TRUE(instance.getProcessor(side)->getMetadataValue(key).stringValue().equals("Studio"));

    // The left reverb accepts Chamber before the right one refuses it. Both have to read Studio
    // afterwards, and the message count stays at 1.
    EXPECT_TRUE(panel->setAudioProcessorMetadataValue(key, Variant(R::Metadata::Value::Chamber), true).failed());
    EXPECT_EQ(recorder.heard.size(), 1u);
    for (int side : {0, 1})
        EXPECT_TRUE(instance.getProcessor(side)->getMetadataValue(key).stringValue().equals("Studio"))
            << "processor " << side;
}

TEST(ModuleEditor, APanelThatIsNotLiveDoesNothingAndAnswersKO)
{
    // The same inputs are tried on panels that lack different things. The knob and the left
    // processor may be null, and the steps that need them are then skipped.
    auto checkInert = [](SarvikModuleEditor& panel, juce::Slider* knob, Processor* left) {
        Recorder recorder;
        panel.attachListener(&recorder);
        float const before = left != nullptr ? left->getParameterValue(C::Threshold) : 0.0f;
        for (Tavrel::Result const& r :
             {panel.setAudioProcessorParameterValue(C::Threshold, 0.2f, true),
              panel.setAudioProcessorParameterValueInRange(C::Threshold, -20.0f, true),
              panel.setAudioProcessorMetadataValue(String("Model"), Variant(String("Studio")), true),
              panel.resetAudioProcessorToDefaultSettings(true)})
        {
            // The four calls have all been made by the time the first result is checked, because
            // the list is built before the loop starts. One call that failed to refuse would show
            // up in the recorder as well.
            EXPECT_TRUE(r.failed());
            EXPECT_TRUE(r.message.equals("KO"));
        }
        // The knob itself still moves. What must stay away is the effect: no message, no hook and
        // no change in the processor.
        if (knob != nullptr)
            knob->setValue(0.05, juce::sendNotificationSync);
        Tavrel::MidiLearnRequest request;
        request.type = 1;
        panel.onMidiLearn(request);
        panel.idle(true);
        EXPECT_TRUE(recorder.heard.empty());
        if (left != nullptr)
        {
            EXPECT_EQ(left->getParameterValue(C::Threshold), before);
        }
        // The recorder is local to this function while the panel lives on, so it has to be
        // detached before returning.
        panel.detachListener(&recorder);
    };

    {
        SCOPED_TRACE("built by the factory, no master editor yet");
        LiveComp comp(false);
        ASSERT_NE(comp.panel, nullptr);
        EXPECT_FALSE(comp.panel->isLive());
        checkInert(*comp.panel, &comp.panel->threshold, &comp.left());
        EXPECT_TRUE(comp.panel->hooked.empty()) << "no hook for ignored input";
        // Once the controller hands it the master editor it works.
        comp.panel->setMasterEditor(&Rig::get().master);
        // The same call failed a moment ago. The master editor was the one thing missing, and no
        // rebuild or new binding is needed to bring the panel to life.
        EXPECT_TRUE(comp.panel->setAudioProcessorParameterValue(C::Threshold, 0.2f, true).wasOk());
    }
    {
        SCOPED_TRACE("a master editor but no instance");
        // This panel was never handed to an instance, so it has no processors to write to. A
        // master editor alone does not make it live.
        CompressorTestPanel panel;
        panel.setMasterEditor(&Rig::get().master);
        checkInert(panel, &panel.threshold, nullptr);
        EXPECT_TRUE(panel.hooked.empty());
    }
}

TEST(ModuleEditor, AutomationShowsOnTheNextTickAndSlotIdsReachTheHook)
{
    LiveComp comp;
    ASSERT_NE(comp.panel, nullptr);
    // What the controller does with a host parameter change of the slot: both processors.
    for (int side : {0, 1})
    {
        comp.instance->getProcessor(side)->setParameterValue(C::Threshold, 0.125f);
        comp.instance->getProcessor(side)->setParameterValue(C::Status, 0.0f);
    }
    // The panel has not ticked yet, so the knob must not show the new value. Without this check
    // the comparison after the tick could pass by chance.
    EXPECT_NE(comp.panel->threshold.getValue(), 0.125);
    comp.panel->idle(false); // not showing: the controls are read back all the same
    // 0.125 is exact in both float and double, so the comparison needs no tolerance.
    EXPECT_DOUBLE_EQ(comp.panel->threshold.getValue(), 0.125f);
    EXPECT_FALSE(comp.panel->status.getToggleState());
    EXPECT_TRUE(comp.recorder.heard.empty());
    EXPECT_TRUE(comp.panel->hooked.empty());

    for (int id : {3, 17, -1})
        comp.instance->setSlotId(id);
    // The ids arrive unfiltered and in order, the negative one included.
    EXPECT_EQ(comp.panel->slots, (std::vector<int>{3, 17, -1}));
}

TEST(ModuleEditor, ResetReturnsBothProcessorsToTheModelDefaults)
{
    LiveComp comp;
    // 0.1 is -36 + 4.2 = -31.8 dB, well away from the default, so a reset that did nothing would
    // be noticed.
    comp.panel->threshold.setValue(0.1, juce::sendNotificationSync);
    EXPECT_TRUE(comp.panel->resetAudioProcessorToDefaultSettings(true).wasOk());
    for (int side : {0, 1})
        EXPECT_NEAR(comp.instance->getProcessor(side)->getParameterValueInRange(C::Threshold), -6.0f, 1e-4f);
}

TEST(ModuleEditor, SnapshotsOfAPanelAtTwoSettings)
{
    LiveComp comp;
    ASSERT_NE(comp.panel, nullptr);
    // The controls are brought to the processors' values before the first rendering. Otherwise the
    // image would show the state from construction and not the defaults.
    comp.panel->idle(true);
    juce::Image const defaults = Sarvik::testing::render(*comp.panel);
    Sarvik::testing::writeSnapshot(*comp.panel, "defaults");

    for (int side : {0, 1})
    {
        // Each value differs from its default: Threshold goes from about 0.71 to 0, Ratio and
        // Makeup Gain from 0.5 to 1 and Status from on to off. A control whose value stayed the
        // same would look the same in both images.
        comp.instance->getProcessor(side)->setParameterValue(C::Threshold, 0.0f);
        comp.instance->getProcessor(side)->setParameterValue(C::Ratio, 1.0f);
        comp.instance->getProcessor(side)->setParameterValue(C::Status, 0.0f);
        comp.instance->getProcessor(side)->setParameterValue(C::MakeupGain, 1.0f);
    }
    comp.panel->idle(true);
    juce::Image const moved = Sarvik::testing::render(*comp.panel);
    Sarvik::testing::writeSnapshot(*comp.panel, "moved");

    // Each control's area differs between the two settings; the background does not.
    auto differs = [&](juce::Rectangle<int> area) {
        // The right and bottom edges are exclusive, as in JUCE rectangles. One differing pixel is
        // enough to end the search.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (defaults.getPixelAt(x, y) != moved.getPixelAt(x, y))
                    return true;
        return false;
    };
    EXPECT_TRUE(differs(comp.panel->threshold.getBounds()));
    EXPECT_TRUE(differs(comp.panel->ratio.getBounds()));
    EXPECT_TRUE(differs(comp.panel->status.getBounds()));
    EXPECT_TRUE(differs(comp.panel->plainStatus.getBounds()));
    EXPECT_TRUE(differs(comp.panel->plainMakeup.getBounds()));
    // This strip lies between the knobs and the makeup slider. If it differed too, the differences
    // found above would prove nothing about the controls.
    EXPECT_FALSE(differs({0, 92, 360, 6}));
    EXPECT_TRUE(comp.recorder.heard.empty());
}

} // namespace

int main(int argc, char** argv)
{
    // A private data home, set before the plug-in's properties are first built.
    // Removed with everything in it once the tests have run.
    TavrelTest::ScratchFolder const folder("velmora-module-editor-");
    // If no scratch folder could be made, its path is empty and the tests fall back to /tmp.
    std::string const home = !folder.path().empty() ? folder.path() : "/tmp";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    // The search path for shared data leads to a subfolder that is not created here, so data
    // installed on the machine does not influence the results.
    setenv("XDG_DATA_DIRS", (home + "/nowhere").c_str(), 1);
    ::testing::AddGlobalTestEnvironment(new RigRelease);
    // The environment has to be registered before the tests start. The test framework takes
    // ownership of it, so it is not deleted here.
    return Sarvik::testing::runTestsWithJuce(argc, argv);
}
