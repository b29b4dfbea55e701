// The graphic EQ page over the real application: its dB read-outs, the controls driven through the
// editor window's peer as the windowing system delivers drags, clicks, double-clicks and typing,
// host values read back on the idle tick (values that are not finite included), a band raised by a
// drag heard in the rendered output, the power switch leaving the output flat, a MIDI learn from a
// band through the block processing, an idle tick with nothing changed, and review snapshots.
// Window tests need a display (run under xvfb-run -a); the rest runs offscreen.

#include "Source/graphics/EqualizerComponent.h"

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/tests/support/ConfigurationMenus.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/PeerGestures.h"
#include "Source/tests/support/Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using App = SarvikAudioApplication;
using Editor = SarvikAudioApplicationEditor;
using Parameter = App::Parameter;

// The data home with the archive, then JUCE: set up in this order, torn down in the reverse.
::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce("sarvik_equalizer_test_");

using SarvikTestSupport::pumpFor;
using SarvikTestSupport::pumpUntil;

constexpr int firstBand = Parameter::GEQGain1;

/** The EQ's settings of the page's table: every band and the master at 0 dB, the power on (the
    factory program that the application starts with has a curve). */
void flatten(App& app)
{
    auto& parameters = app.getParameters();
    for (int index = firstBand; index <= Parameter::GEQLevel; ++index)
        parameters[index]->setValueNotifyingHost(0.5f);
    parameters[Parameter::GEQStatus]->setValueNotifyingHost(1.0f);
}

using SarvikTestSupport::GestureCounter;

/** The application with its window open on the EQ page, driven through the window's peer. Every
    gesture is a second after the one before on the events' own clock, so only the double click is
    one. */
struct PageRig : SarvikTestSupport::EditorRig, SarvikTestSupport::PeerGestures
{
    PageRig()
    {
        flatten(*app);
        open();
        editor->setActiveView(Editor::View::Equalizer);
        editor->idle(true);
    }
    ~PageRig() override { juce::ModifierKeys::currentModifiers = juce::ModifierKeys(); }
    juce::Component& gestureWindow() override { return *editor; }

    EqualizerComponent& page() { return editor->getEqualizerView(); }
    juce::AudioProcessorParameter& parameter(int index) { return *app->getParameters()[index]; }

    /** A point of a control, in the window, transforms included. */
    juce::Point<float> at(juce::Component& c, juce::Point<int> local)
    {
        return editor->getLocalPoint(&c, local).toFloat();
    }
    juce::Point<float> centreOf(juce::Component& c) { return at(c, c.getLocalBounds().getCentre()); }
    /** The centre of a band fader's thumb, in the window. */
    juce::Point<float> thumbOf(ImageSlider& s) { return at(s, s.getThumbBounds().getCentre()); }

    /** Drags a band's thumb up by the share of its visible track (down when negative). */
    void dragBand(int band, float share)
    {
        ImageSlider& s = page().getBandSlider(band);
        float const track = static_cast<float>(s.getHeight()) * s.getTransform().mat11;
        juce::Point<float> const from = thumbOf(s);
        drag(from, from - juce::Point<float>(0.0f, share * track));
    }
    /** A press and release with the buttons and keys of the raw flags held (the keys are in
        ModifierKeys' currentModifiers meanwhile, where the events take them from). */
    void rawClick(juce::Point<float> p, int rawFlags)
    {
        juce::ModifierKeys const all(rawFlags);
        juce::ModifierKeys const keys = all.withoutMouseButtons();
        juce::ModifierKeys::currentModifiers = keys;
        auto const t = nextGesture();
        send(p, keys, t);
        send(p, all, t + 10);
        send(p, keys, t + 20);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    }
    /** Clicks the read-out open and types the text, then Return. */
    void type(KnobListeningValueLabel& label, juce::String const& text)
    {
        click(centreOf(label));
        typeInto(label, text);
    }
    /** Types the text into the read-out's open field, then Return. */
    void typeInto(KnobListeningValueLabel& label, juce::String const& text)
    {
        juce::TextEditor* field = label.getCurrentTextEditor();
        ASSERT_NE(field, nullptr) << "a single click opens the read-out for typing";
        field->setText(text, false);
        field->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        // The field hands Return over through the message loop.
        EXPECT_TRUE(pumpUntil([&] { return !label.isBeingEdited(); })) << "Return closes the read-out's field";
    }
};

class EqualizerPageTest : public SarvikTestSupport::WindowTest
{};

/** The application, prepared, with the page made on its own (offscreen). */
struct OffscreenRig
{
    OffscreenRig() : page(app, "EqualizerView")
    {
        app.prepareToPlay(48000.0, 64);
        flatten(app);
        page.idle(true);
    }
    App app;
    EqualizerComponent page;
};

using SarvikTestSupport::choose;

/** The amplitude of the frequency in the samples (one-bin DFT over whole periods). */
double amplitudeAt(std::vector<float> const& x, double frequency, double sampleRate)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        double const w = 2.0 * juce::MathConstants<double>::pi * frequency * static_cast<double>(i) / sampleRate;
        re += x[i] * std::cos(w);
        im += x[i] * std::sin(w);
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(x.size());
}

/** The number at the start of a read-out's text ("6.2 dB" gives 6.2). */
double decibelsShown(juce::Label const& label)
{
    return label.getText().upToFirstOccurrenceOf(" ", false, false).getDoubleValue();
}
} // namespace

//==================================================================================================
// The read-outs' text

TEST(EqualizerPage, ReadOutsShowTwelveDecibelsEitherWayWithOneDecimal)
{
    auto const mapper = EqualizerComponent::decibelMapper();
    struct Case
    {
        double position;
        char const* text;
    };
    for (Case const& c :
         std::vector<Case>{{0.0, "-12.0 dB"},
                           {0.25, "-6.0 dB"},
                           {0.5, "0 dB"}, // the shared number format writes an exact zero without decimals
                           {0.75, "6.0 dB"},
                           {0.77, "6.5 dB"},
                           {1.0, "12.0 dB"}})
        EXPECT_EQ(juce::String::fromUTF8(mapper.getFullTextValueFor(c.position).getCharPointer()), c.text)
            << c.position;
}

TEST(EqualizerPage, TypedReadOutTextIsOneNumberOverTheWholeTextLimitedToTheRange)
{
    auto const mapper = EqualizerComponent::decibelMapper();
    struct Case
    {
        char const* text;
        bool accepted;
        double position;
    };
    for (Case const& c : std::vector<Case>{{"6", true, 0.75},
                                           {"-12.0 dB", true, 0.0},
                                           {"3 dB", true, 0.625},
                                           {"30", true, 1.0},
                                           {"-40 dB", true, 0.0},
                                           {"3 dB 4", false, 0.5},
                                           {"loud", false, 0.5}})
    {
        double position = 0.5;
        bool const accepted = mapper.getNormalizedValueFromString(Tavrel::String(c.text), position);
        EXPECT_EQ(accepted, c.accepted) << c.text;
        if (accepted)
        {
            EXPECT_NEAR(position, c.position, 1e-9) << c.text;
        }
    }
}

//==================================================================================================
// Construction and the idle tick

TEST(EqualizerPage, ControlsAreBoundToTheirHostParametersWithTheirNamesAndCaptions)
{
    OffscreenRig rig;
    EqualizerComponent& page = rig.page;
    EXPECT_EQ(page.getName(), "EqualizerView");
    EXPECT_EQ(page.getWidth(), 1600);
    EXPECT_EQ(page.getHeight(), 900);
    for (int band = 0; band < EqualizerComponent::numBands; ++band)
    {
        ImageSlider& s = page.getBandSlider(band);
        EXPECT_EQ(s.getTitle(), rig.app.getParameters()[firstBand + band]->getName(72)) << band;
        EXPECT_EQ(s.getTitle(), "GEQ Gain " + juce::String(band + 1));
        EXPECT_EQ(page.getBandCaption(band).getText(), EqualizerComponent::bandCaptions[static_cast<size_t>(band)]);
        EXPECT_EQ(s.getMidiLearnData().parameterIndex, firstBand + band);
        EXPECT_EQ(s.getMidiLearnListener(), static_cast<MidiLearnListener*>(&rig.app));
        EXPECT_TRUE(page.getBandValueLabel(band).isVisible()) << "band read-outs always show";
        EXPECT_EQ(page.getBandValueLabel(band).getBoundSlider(), &s);
    }
    EXPECT_EQ(page.getBandCaption(8).getText(), "8.0kHz");
    EXPECT_EQ(page.getMasterCaption().getText(), "MASTER");
    EXPECT_EQ(page.getMasterKnob().getTitle(), "GEQ Level");
    EXPECT_EQ(page.getMasterKnob().getMidiLearnData().parameterIndex, Parameter::GEQLevel);
    EXPECT_EQ(page.getPowerSwitch().getTitle(), "GEQ Status");
    EXPECT_EQ(page.getPowerSwitch().getMidiLearnData().parameterIndex, Parameter::GEQStatus);
    EXPECT_FALSE(page.getMasterValueLabel().isVisible())
        << "the master's read-out shows only while its knob is dragged";
    EXPECT_EQ(page.getMasterValueLabel().getBoundSlider(), &page.getMasterKnob());
}

TEST(EqualizerPage, AtDefaultsEveryBandAndTheMasterReadZeroAndThePowerIsOn)
{
    OffscreenRig rig;
    EqualizerComponent& page = rig.page;
    for (int band = 0; band < EqualizerComponent::numBands; ++band)
    {
        EXPECT_EQ(page.getBandSlider(band).getValue(), 0.5) << band;
        EXPECT_EQ(page.getBandValueLabel(band).getText(), "0 dB") << band; // "0.0 dB" but for the shared number format
    }
    EXPECT_EQ(page.getMasterKnob().getValue(), 0.5);
    // The master's read-out is refreshed when it shows, on a drag (checked through the window).
    EXPECT_TRUE(page.getPowerSwitch().getToggleState());
}

TEST(EqualizerPage, HostValuesReachTheControlsAtTheNextTickAndNonFiniteOnesShowTheLowEnd)
{
    OffscreenRig rig;
    EqualizerComponent& page = rig.page;
    auto& parameters = rig.app.getParameters();
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        char const* what;
        int parameter;
        float hostValue;
        double shown;
        char const* text;
    };
    for (Case const& c : std::vector<Case>{{"automation of band 5", firstBand + 4, 0.75f, 0.75, "6.0 dB"},
                                           {"band 1 at its bottom", firstBand, 0.0f, 0.0, "-12.0 dB"},
                                           {"band 9 at its top", firstBand + 8, 1.0f, 1.0, "12.0 dB"},
                                           {"band 2 not a number", firstBand + 1, nan, 0.0, "-12.0 dB"},
                                           {"band 3 infinite", firstBand + 2, inf, 0.0, "-12.0 dB"},
                                           {"master", Parameter::GEQLevel, 0.25f, 0.25, nullptr},
                                           {"master not a number", Parameter::GEQLevel, nan, 0.0, nullptr}})
    {
        parameters[c.parameter]->setValue(c.hostValue);
        if (!std::isfinite(c.hostValue) && std::isfinite(parameters[c.parameter]->getValue()))
            continue; // the parameter refused the value itself: nothing unusual reaches the page
        juce::Slider& control = c.parameter == Parameter::GEQLevel ? static_cast<juce::Slider&>(page.getMasterKnob())
                                                                   : page.getBandSlider(c.parameter - firstBand);
        double const before = control.getValue();
        if (std::isfinite(c.hostValue))
        {
            EXPECT_EQ(before == c.shown, c.shown == 0.5) << c.what << ": nothing moves before the tick";
        }
        page.idle(true);
        EXPECT_EQ(control.getValue(), c.shown) << c.what;
        if (c.parameter != Parameter::GEQLevel)
        {
            ImageSlider& s = page.getBandSlider(c.parameter - firstBand);
            EXPECT_EQ(page.getBandValueLabel(c.parameter - firstBand).getText(), c.text) << c.what;
            auto const thumb = s.getThumbBounds();
            EXPECT_FALSE(thumb.isEmpty()) << c.what;
            EXPECT_TRUE(s.getLocalBounds().contains(thumb)) << c.what;
        }
        else
        {
            EXPECT_FALSE(page.getMasterValueLabel().isVisible())
                << c.what << ": the tick does not show the master's read-out";
        }
    }

    for (auto const& [hostValue, on] :
         std::vector<std::pair<float, bool>>{{0.0f, false}, {0.49f, false}, {0.5f, true}, {1.0f, true}, {nan, false}})
    {
        parameters[Parameter::GEQStatus]->setValue(hostValue);
        if (!std::isfinite(hostValue) && std::isfinite(parameters[Parameter::GEQStatus]->getValue()))
            continue;
        page.idle(true);
        EXPECT_EQ(page.getPowerSwitch().getToggleState(), on) << hostValue;
    }
}

TEST(EqualizerPage, ALearnFromBandThreeBindsTheNextControlChangeToItsHostParameter)
{
    OffscreenRig rig;
    App& app = rig.app;
    int const band3 = firstBand + 2;
    ASSERT_EQ(band3, 984);
    ASSERT_TRUE(choose(rig.page.getBandSlider(2), "MIDI Learn - Global"));
    ASSERT_TRUE(app.getMidiLearnHandler()->isLearning());

    auto block = [&app](int controller, int value) {
        juce::AudioBuffer<float> buffer(2, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::controllerEvent(1, controller, value), 0);
        app.processBlock(buffer, midi);
    };
    block(21, 64);
    app.processPostedMidiCalls();
    EXPECT_FALSE(app.getMidiLearnHandler()->isLearning());
    EXPECT_TRUE(app.getMidiLearnHandler()
                    ->getBinding(Tavrel::MidiBinding::Type::Global, Tavrel::MidiMessageType::ControlChange, band3, 21)
                    .has_value());

    block(21, 127);
    EXPECT_NEAR(app.getParameters()[band3]->getValue(), 1.0f, 1e-6f);
    rig.page.idle(true);
    EXPECT_EQ(rig.page.getBandValueLabel(2).getText(), "12.0 dB");
    block(21, 0);
    EXPECT_NEAR(app.getParameters()[band3]->getValue(), 0.0f, 1e-6f);
    EXPECT_EQ(app.getParameters()[band3 + 1]->getValue(), 0.5f) << "band 4 keeps its value";
}

//==================================================================================================
// Through the window

TEST_F(EqualizerPageTest, EdgeCasesThroughDragsClicksDoubleClicksAndTyping)
{
    PageRig rig;
    EqualizerComponent& page = rig.page();
    auto idle = [&] { rig.editor->idle(true); };
    struct Step
    {
        char const* what;
        int parameter;
        std::function<void()> act;
        float expected;      // the host parameter's value after it
        char const* readOut; // the read-out's text after the next tick (null: not checked)
        int gestures;        // the host gestures it makes
    };
    auto band = [&](int b) -> ImageSlider& { return page.getBandSlider(b); };
    std::vector<Step> const steps{
        {"band 1 dragged past its top", firstBand, [&] { rig.dragBand(0, 1.2f); }, 1.0f, "12.0 dB", 1},
        {"band 1 dragged past its bottom", firstBand, [&] { rig.dragBand(0, -1.2f); }, 0.0f, "-12.0 dB", 1},
        {"band 2 dragged a quarter up", firstBand + 1, [&] { rig.dragBand(1, 0.25f); }, 0.75f, nullptr, 1},
        {"band 2 double-clicked", firstBand + 1, [&] { rig.doubleClick(rig.thumbOf(band(1))); }, 0.5f, "0 dB", -1},
        {"band 4 typed 6 dB", firstBand + 3, [&] { rig.type(page.getBandValueLabel(3), "6"); }, 0.75f, "6.0 dB", 1},
        {"band 4 typed beyond its range", firstBand + 3, [&] { rig.type(page.getBandValueLabel(3), "40 dB"); }, 1.0f,
         "12.0 dB", 1},
        {"band 4 typed text that is no number", firstBand + 3, [&] { rig.type(page.getBandValueLabel(3), "3 dB 4"); },
         1.0f, "12.0 dB", 1},
        // The fader's value-editor click is the right button with the raw command flag (8, as
        // macOS sends it), whatever else is held.
        {"band 6 value-editor click, then typed", firstBand + 5,
         [&] {
             rig.rawClick(rig.thumbOf(band(5)), juce::ModifierKeys::rightButtonModifier | 8);
             rig.typeInto(page.getBandValueLabel(5), "-12 dB");
         },
         0.0f, "-12.0 dB", 1},
        {"band 9 typed with a decimal comma", firstBand + 8, [&] { rig.type(page.getBandValueLabel(8), "-3,0"); },
         0.375f, "-3.0 dB", 1},
        {"master dragged up", Parameter::GEQLevel,
         [&] {
             rig.drag(rig.centreOf(page.getMasterKnob()),
                      rig.centreOf(page.getMasterKnob()) - juce::Point<float>(0.0f, 400.0f));
         },
         1.0f, nullptr, 1},
        {"master double-clicked", Parameter::GEQLevel, [&] { rig.doubleClick(rig.centreOf(page.getMasterKnob())); },
         0.5f, nullptr, -1},
        {"power switch clicked off", Parameter::GEQStatus, [&] { rig.click(rig.centreOf(page.getPowerSwitch())); },
         0.0f, nullptr, 1},
        {"power switch clicked on", Parameter::GEQStatus, [&] { rig.click(rig.centreOf(page.getPowerSwitch())); }, 1.0f,
         nullptr, 1},
    };
    for (Step const& s : steps)
    {
        GestureCounter counter(rig.parameter(s.parameter));
        s.act();
        EXPECT_FLOAT_EQ(rig.parameter(s.parameter).getValue(), s.expected) << s.what;
        if (s.gestures >= 0)
        {
            EXPECT_EQ(counter.begins, s.gestures) << s.what;
        }
        else
        {
            EXPECT_GE(counter.begins, 1) << s.what;
        }
        EXPECT_EQ(counter.begins, counter.ends) << s.what;
        EXPECT_EQ(counter.changesOutsideGestures, 0) << s.what << ": every write inside a gesture";
        idle();
        if (s.readOut != nullptr)
        {
            EXPECT_EQ(page.getBandValueLabel(s.parameter - firstBand).getText(), s.readOut) << s.what;
        }
        if (s.parameter == Parameter::GEQStatus)
        {
            EXPECT_EQ(page.getPowerSwitch().getToggleState(), s.expected >= 0.5f) << s.what;
        }
    }
    // The quarter drag reads what the host has.
    EXPECT_EQ(rig.parameter(firstBand + 2).getValue(), 0.5f) << "band 3 untouched";
}

TEST_F(EqualizerPageTest, AutomationWhileAReadOutIsTypedIntoKeepsTheTextAndShowsOnceTheFieldCloses)
{
    PageRig rig;
    EqualizerComponent& page = rig.page();
    KnobListeningValueLabel& readOut = page.getBandValueLabel(4);
    rig.click(rig.centreOf(readOut));
    juce::TextEditor* field = readOut.getCurrentTextEditor();
    ASSERT_NE(field, nullptr);
    field->setText("3", false);
    GestureCounter counter(rig.parameter(firstBand + 4));
    rig.parameter(firstBand + 4).setValueNotifyingHost(0.25f);
    rig.editor->idle(true);
    EXPECT_EQ(page.getBandSlider(4).getValue(), 0.25) << "the fader follows the host at once";
    ASSERT_TRUE(readOut.isBeingEdited()) << "the tick leaves the field open";
    EXPECT_EQ(field->getText(), "3");

    field->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(pumpUntil([&] { return !readOut.isBeingEdited(); }));
    rig.editor->idle(true);
    EXPECT_EQ(readOut.getText(), "-6.0 dB") << "Escape drops the typed text";
    EXPECT_EQ(rig.parameter(firstBand + 4).getValue(), 0.25f);
    EXPECT_EQ(counter.changes, 1) << "only the automation wrote";
    EXPECT_TRUE(readOut.isVisible());
}

TEST_F(EqualizerPageTest, TheMasterReadOutShowsOnlyWhileTheKnobIsDragged)
{
    PageRig rig;
    EqualizerComponent& page = rig.page();
    FilmStripKnob& knob = page.getMasterKnob();
    juce::Point<float> const c = rig.centreOf(knob);
    auto const t = rig.nextGesture();
    rig.send(c, {}, t);
    rig.send(c, rig.left, t + 10);
    rig.send(c - juce::Point<float>(0.0f, 40.0f), rig.left, t + 30);
    EXPECT_TRUE(page.getMasterValueLabel().isVisible());
    EXPECT_GT(knob.getValue(), 0.5);
    EXPECT_EQ(page.getMasterValueLabel().getText(),
              juce::String::fromUTF8(
                  EqualizerComponent::decibelMapper().getFullTextValueFor(knob.getValue()).getCharPointer()));
    rig.send(c - juce::Point<float>(0.0f, 40.0f), {}, t + 50);
    EXPECT_FALSE(page.getMasterValueLabel().isVisible());
    EXPECT_GT(rig.parameter(Parameter::GEQLevel).getValue(), 0.5f);
}

TEST_F(EqualizerPageTest, ThePowerSwitchMirrorsTheMasterKnobAndEveryControlIsPlacedAtItsCentre)
{
    PageRig rig;
    for (double scale : {0.75, 1.0})
    {
        rig.editor->setSize(static_cast<int>(1600 * scale), static_cast<int>(900 * scale));
        EqualizerComponent& page = rig.page();
        auto centre = [&](juce::Component& c) {
            return page.getLocalPoint(&c, c.getLocalBounds().toFloat().getCentre()) / scale;
        };
        auto near = [](juce::Point<float> p, float x, float y) {
            return std::abs(p.x - x) <= 1.5f && std::abs(p.y - y) <= 1.5f;
        };
        for (int b = 0; b < EqualizerComponent::numBands; ++b)
        {
            float const x = static_cast<float>(EqualizerComponent::bandCentreX(b));
            EXPECT_TRUE(near(centre(page.getBandSlider(b)), x, 440.0f)) << b << " at " << scale;
            EXPECT_TRUE(near(centre(page.getBandCaption(b)), x, 586.0f)) << b << " at " << scale;
            EXPECT_TRUE(near(centre(page.getBandValueLabel(b)), x, 292.0f)) << b << " at " << scale;
        }
        EXPECT_TRUE(near(centre(page.getMasterKnob()), 278.0f, 440.0f)) << scale;
        EXPECT_TRUE(near(centre(page.getMasterCaption()), 278.0f, 511.0f)) << scale;
        EXPECT_TRUE(near(centre(page.getMasterValueLabel()), 278.0f, 392.0f)) << scale;
        EXPECT_TRUE(near(centre(page.getPowerSwitch()), 1600.0f - 278.0f, 440.0f)) << scale;
        // One drag over a fader's length sweeps its whole range.
        EXPECT_EQ(page.getBandSlider(0).getMouseDragSensitivity(), page.getBandSlider(0).getHeight());
    }
}

TEST_F(EqualizerPageTest, ATickWithNothingChangedAsksForNoRepaint)
{
    PageRig rig;
    EqualizerComponent& page = rig.page();
    rig.parameter(firstBand + 4).setValueNotifyingHost(0.8f);
    for (int tick = 0; tick < 3; ++tick)
        rig.editor->idle(true);

    /** Counts the paints of the page and of its controls. */
    struct PaintSpy : juce::Component
    {
        void paint(juce::Graphics&) override { ++paints; }
        int paints = 0;
    } spy;
    spy.setInterceptsMouseClicks(false, false);
    page.addAndMakeVisible(spy);
    spy.setBounds(page.getLocalBounds());
    spy.repaint();
    ASSERT_TRUE(pumpUntil([&] { return spy.paints > 0; }));
    int settled = spy.paints;
    for (int wait = 0; wait < 20; ++wait)
    {
        pumpFor(100);
        if (spy.paints == settled)
            break;
        settled = spy.paints;
    }
    for (int tick = 0; tick < 30; ++tick)
    {
        page.idle(true);
        pumpFor(5);
    }
    pumpFor(100);
    EXPECT_EQ(spy.paints, settled) << "30 ticks with nothing changed asked for a repaint";

    rig.parameter(firstBand + 4).setValueNotifyingHost(0.2f);
    page.idle(true);
    EXPECT_TRUE(pumpUntil([&] { return spy.paints > settled; })) << "a change is painted";
    page.removeChildComponent(&spy);
}

//==================================================================================================
// End to end: what the rig plays

namespace
{
constexpr double renderRate = 48000.0;
// 800 Hz (band 5's centre) repeats every 60 samples: blocks of 480 are whole periods.
constexpr int renderBlock = 480;

/** Plays the application's block processing over a sine, its clock at `rendered` samples, for
    the time; returns the last half second of the left output. */
std::vector<float> renderSine(App& app, long long& rendered, float amplitude, double frequency, double seconds)
{
    juce::AudioBuffer<float> buffer(2, renderBlock);
    juce::MidiBuffer midi;
    std::vector<float> tail;
    int const blocks = static_cast<int>(std::ceil(seconds * renderRate / renderBlock));
    int const kept = static_cast<int>(0.5 * renderRate / renderBlock);
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < renderBlock; ++i)
        {
            double const phase =
                2.0 * juce::MathConstants<double>::pi * frequency * static_cast<double>(rendered + i) / renderRate;
            float const x = amplitude * static_cast<float>(std::sin(phase));
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, x);
        }
        rendered += renderBlock;
        app.processBlock(buffer, midi);
        if (b >= blocks - kept)
            tail.insert(tail.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + renderBlock);
    }
    return tail;
}

/** The window's application, and a second one that plays the same input with its EQ left flat. */
struct RenderRig : PageRig
{
    RenderRig()
    {
        for (App* a : {app.get(), &flatReference})
        {
            a->prepareToPlay(renderRate, renderBlock);
            // The effects after the EQ (delay repeats, reverb tail) would carry one stretch into
            // the next: without them the output depends only on the input and the settings.
            for (int slot : {10, 11, 12})
                a->controller.removeModule(slot);
        }
        flatten(flatReference);
    }

    std::vector<float> render(float amplitude, double frequency, double seconds)
    {
        return renderSine(*app, rendered, amplitude, frequency, seconds);
    }
    std::vector<float> renderFlat(float amplitude, double frequency, double seconds)
    {
        return renderSine(flatReference, renderedFlat, amplitude, frequency, seconds);
    }

    App flatReference;
    long long rendered = 0;
    long long renderedFlat = 0;
};

double maxDifference(std::vector<float> const& a, std::vector<float> const& b)
{
    double d = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        d = std::max(d, std::abs(static_cast<double>(a[i]) - b[i]));
    return d;
}
} // namespace

TEST_F(EqualizerPageTest, ABandRaisedByADragRaisesASineAtItsCentreByWhatItsReadOutShows)
{
    RenderRig rig;
    EqualizerComponent& page = rig.page();
    float const amplitude = 0.05f;
    double const frequency = 800.0;
    std::vector<float> const flat = rig.render(amplitude, frequency, 1.0);
    double const flatLevel = amplitudeAt(flat, frequency, renderRate);
    ASSERT_GT(flatLevel, 1e-4);

    rig.dragBand(4, 0.3f);
    rig.editor->idle(true);
    double const shown = decibelsShown(page.getBandValueLabel(4));
    ASSERT_GT(shown, 5.0) << page.getBandValueLabel(4).getText().toStdString();
    std::vector<float> const raised = rig.render(amplitude, frequency, 1.0);
    double const gain = 20.0 * std::log10(amplitudeAt(raised, frequency, renderRate) / flatLevel);
    EXPECT_NEAR(gain, shown, 0.5) << "read-out " << page.getBandValueLabel(4).getText().toStdString();

    // Switched off by its power switch, the EQ leaves the output as it is with every band flat.
    GestureCounter counter(rig.parameter(Parameter::GEQStatus));
    rig.click(rig.centreOf(page.getPowerSwitch()));
    ASSERT_EQ(rig.parameter(Parameter::GEQStatus).getValue(), 0.0f);
    EXPECT_EQ(counter.begins, 1);
    std::vector<float> const off = rig.render(amplitude, frequency, 1.0);
    // The same three seconds of input through the rig whose EQ stayed flat.
    std::vector<float> const flatThrough = rig.renderFlat(amplitude, frequency, 3.0);
    EXPECT_LT(maxDifference(off, flatThrough), 1e-6) << "bypassed, the raised band is not heard";
    EXPECT_GT(maxDifference(raised, flat), 1e-3) << "the raised band changed the output";
}

//==================================================================================================
// Snapshots

TEST_F(EqualizerPageTest, SnapshotsAtDefaultsAndWithACurveAtTwoScalesWithTheArtInsideTheLayout)
{
    SarvikTestSupport::EditorRig rig;
    Editor& editor = rig.open(false);
    EqualizerComponent& page = editor.getEqualizerView();
    std::vector<float> const curve{0.8f, 0.7f, 0.55f, 0.35f, 0.25f, 0.4f, 0.6f, 0.85f, 1.0f};

    for (bool curved : {false, true})
    {
        auto& parameters = rig.app->getParameters();
        for (int b = 0; b < EqualizerComponent::numBands; ++b)
            parameters[firstBand + b]->setValueNotifyingHost(curved ? curve[static_cast<size_t>(b)] : 0.5f);
        parameters[Parameter::GEQLevel]->setValueNotifyingHost(curved ? 0.65f : 0.5f);
        // Off the desktop the window's tick skips the page: it reads the values here.
        page.idle(true);
        int written = 0;
        SarvikTestSupport::forEachViewAtScales(
            editor, {0.75, 1.0}, [&](juce::Image const& image, juce::String const& name, double scale) {
                if (!name.startsWith("equalizer"))
                    return;
                ASSERT_EQ(image.getWidth(), static_cast<int>(1600 * scale));
                EXPECT_TRUE(
                    SarvikTestSupport::writeSnapshot("EqualizerPage", (curved ? "curve_" : "defaults_") + name, image));
                ++written;

                // The art fits the layout: in page units, each thumb stays on its own lane and
                // clear of its read-out's and caption's text at either end of its track, and the
                // knob and the switch stay clear of the faders and the page's edges.
                auto inPage = [&](juce::Component& c, juce::Rectangle<int> r) {
                    return page.getLocalArea(&c, r).toFloat() / static_cast<float>(scale);
                };
                juce::Rectangle<float> const pageArea(0.0f, 0.0f, 1600.0f, 900.0f);
                for (int b = 0; b < EqualizerComponent::numBands; ++b)
                {
                    ImageSlider& s = page.getBandSlider(b);
                    auto const track = inPage(s, s.getLocalBounds());
                    EXPECT_LT(track.getWidth(), 94.0f) << "faders " << b << " overlap their neighbours";
                    EXPECT_GT(track.getWidth(), 10.0f) << "thumb " << b << " too thin to take";
                    float const readOutTextBottom = 292.0f + 7.0f;
                    float const captionTextTop = 586.0f - 7.0f;
                    EXPECT_GT(track.getY(), readOutTextBottom - 1.0f) << b;
                    EXPECT_LT(track.getBottom(), captionTextTop + 1.0f) << b;
                }
                auto const knob = inPage(page.getMasterKnob(), page.getMasterKnob().getLocalBounds());
                auto const power = inPage(page.getPowerSwitch(), page.getPowerSwitch().getLocalBounds());
                auto const firstFader = inPage(page.getBandSlider(0), page.getBandSlider(0).getLocalBounds());
                auto const lastFader = inPage(page.getBandSlider(8), page.getBandSlider(8).getLocalBounds());
                EXPECT_TRUE(pageArea.contains(knob));
                EXPECT_TRUE(pageArea.contains(power));
                EXPECT_LT(knob.getRight(), firstFader.getX());
                EXPECT_GT(power.getX(), lastFader.getRight());
                EXPECT_LT(knob.getBottom(), 511.0f - 7.0f + 1.0f) << "the knob covers its caption";
                EXPECT_GT(power.getWidth(), 32.0f) << "the power switch is too small to hit";
                EXPECT_GT(knob.getWidth(), 32.0f);
            });
        EXPECT_EQ(written, 2);
    }
}
