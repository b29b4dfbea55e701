// Under test: FooterComponent.
// The footer on the real application: module switches clicked, Ctrl-clicked and scrolled through a
// window's peer as the windowing system delivers them, the meters' display curve, the gate
// read-out, the meters following audio through the application's block processing, a section
// switched off from the footer in the rendered output, and review snapshots. Clicks need a display
// (run under xvfb-run -a); the rest renders offscreen.

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/graphics/FooterComponent.h"

#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace
{
using App = SarvikAudioApplication;

// The data home with the archive, then JUCE: set up in this order, torn down in the reverse (not
// made at all when the program only lists its tests).
::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce("sarvik_footer_test_");

using SarvikTestSupport::haveDisplay;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** Stands in for the editor window: records every view it is asked to show. */
struct RecordingWindow : FooterComponent::Window
{
    int getActiveView() const override { return activeView; }
    void setActiveView(int view) override
    {
        shown.push_back(view);
        activeView = view;
    }
    int activeView = FooterComponent::AmplifierView;
    std::vector<int> shown;
};

/** The window's stand-in: the theme's background behind a footer that covers it. */
struct Backdrop : juce::Component
{
    void paint(juce::Graphics& g) override { g.fillAll(SarvikLookAndFeelImpl::getThemeBackgroundColour()); }
    void resized() override
    {
        for (auto* child : getChildren())
            child->setBounds(getLocalBounds());
    }
};

/** The application with its footer inside a window, clicked through the window's peer. */
struct Rig
{
    App app;
    RecordingWindow window;
    Backdrop backdrop;
    std::unique_ptr<FooterComponent> footer;

    Rig()
    {
        app.prepareToPlay(sampleRate, blockSize);
        footer = std::make_unique<FooterComponent>(app, "Footer");
        footer->setWindow(&window);
        backdrop.addAndMakeVisible(*footer);
        backdrop.setSize(800, 450);
    }

    ~Rig()
    {
        if (backdrop.isOnDesktop())
            backdrop.removeFromDesktop();
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    }

    void openWindow()
    {
        backdrop.addToDesktop(0);
        backdrop.setVisible(true);
    }

    juce::AudioProcessorParameter& parameter(int index) { return *app.getParameters()[index]; }

    /** The centre of a control as the window shows it (transforms included). */
    juce::Point<float> centreOf(juce::Component& c)
    {
        return backdrop.getLocalPoint(&c, c.getLocalBounds().getCentre()).toFloat();
    }

    void click(juce::Point<float> p, juce::ModifierKeys keys)
    {
        juce::ComponentPeer* peer = backdrop.getPeer();
        ASSERT_NE(peer, nullptr);
        SarvikTestSupport::clickThroughPeer(*peer, p, keys);
    }

    void wheel(juce::Point<float> p, float delta)
    {
        juce::ComponentPeer* peer = backdrop.getPeer();
        ASSERT_NE(peer, nullptr);
        juce::MouseWheelDetails details{};
        details.deltaX = 0.0f;
        details.deltaY = delta;
        details.isReversed = false;
        details.isSmooth = false;
        details.isInertial = false;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p, {},
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               juce::Time::currentTimeMillis());
        peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, p, juce::Time::currentTimeMillis(),
                               details);
    }

    /** Runs the host's block processing over a sine (or silence) for the given time; returns the
        largest output magnitude of the last block. */
    float render(float amplitude, float frequency, double seconds)
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        float lastPeak = 0.0f;
        int const blocks = static_cast<int>(std::ceil(seconds * sampleRate / blockSize));
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                double const phase = 2.0 * juce::MathConstants<double>::pi * frequency
                                     * static_cast<double>(renderedSamples + i) / sampleRate;
                float const x = amplitude * static_cast<float>(std::sin(phase));
                buffer.setSample(0, i, x);
                buffer.setSample(1, i, x);
            }
            renderedSamples += blockSize;
            app.processBlock(buffer, midi);
            lastPeak = buffer.getMagnitude(0, 0, blockSize);
            lastPeakRight = buffer.getMagnitude(1, 0, blockSize);
            lastBlock.assign(buffer.getReadPointer(0), buffer.getReadPointer(0) + blockSize);
        }
        return lastPeak;
    }

    long long renderedSamples = 0;
    float lastPeakRight = 0.0f; // the right channel's largest magnitude in the last block
    std::vector<float> lastBlock;
};

float rmsDifference(std::vector<float> const& a, std::vector<float> const& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
    return static_cast<float>(std::sqrt(sum / static_cast<double>(a.size())));
}

float rms(std::vector<float> const& a)
{
    return rmsDifference(a, std::vector<float>(a.size(), 0.0f));
}
} // namespace

TEST(Footer, ModuleSwitchesShowTheirViewOnAClickAndSwitchTheirSectionOnACtrlClick)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run -a)";
    Rig rig;
    rig.openWindow();
    FooterComponent& footer = *rig.footer;
    auto const ctrl = juce::ModifierKeys(juce::ModifierKeys::commandModifier);
    int const cabinet = App::Parameter::CabinetStatus;

    enum class Input
    {
        Click,
        CtrlClick,
        WheelUp,
        WheelDown
    };
    struct Step
    {
        char const* what;
        float parameterBefore; // < 0: left as it is
        Input input;
        float parameterAfter;
        int activeViewAfter;
        int viewsShown; // how many views the window was asked to show, in total
        float alphaAfter;
    };
    Step const steps[] = {
        {"a click shows the cabinet view", 1.0f, Input::Click, 1.0f, FooterComponent::CabinetView, 1, 1.0f},
        {"a Ctrl-click switches the section off and keeps the view", -1.0f, Input::CtrlClick, 0.0f,
         FooterComponent::CabinetView, 1, 0.4f},
        {"a second Ctrl-click switches it on again", -1.0f, Input::CtrlClick, 1.0f, FooterComponent::CabinetView, 1,
         1.0f},
        {"exactly 0.5 counts as on, so a Ctrl-click switches it off", 0.5f, Input::CtrlClick, 0.0f,
         FooterComponent::CabinetView, 1, 0.4f},
        {"just under 0.5 counts as off, so a Ctrl-click switches it on", 0.49f, Input::CtrlClick, 1.0f,
         FooterComponent::CabinetView, 1, 1.0f},
        {"the wheel up over a switch changes nothing", 0.5f, Input::WheelUp, 0.5f, FooterComponent::CabinetView, 1,
         1.0f},
        {"the wheel down over a switch changes nothing", 0.0f, Input::WheelDown, 0.0f, FooterComponent::CabinetView, 1,
         0.4f},
        {"a click while the section is off shows the view again and keeps it off", -1.0f, Input::Click, 0.0f,
         FooterComponent::CabinetView, 2, 0.4f},
    };

    // The view on show before: the amplifier, whose switch is lit.
    footer.idle(true);
    EXPECT_TRUE(footer.getModuleSwitch(FooterComponent::AmplifierView).getToggleState());
    EXPECT_FALSE(footer.getModuleSwitch(FooterComponent::CabinetView).getToggleState());

    FilmStripToggleButton& cabinetSwitch = footer.getModuleSwitch(FooterComponent::CabinetView);
    juce::Point<float> const at = rig.centreOf(cabinetSwitch);
    for (Step const& step : steps)
    {
        SCOPED_TRACE(step.what);
        if (step.parameterBefore >= 0.0f)
            rig.parameter(cabinet).setValueNotifyingHost(step.parameterBefore);
        footer.idle(true);
        switch (step.input)
        {
            case Input::Click:
                rig.click(at, {});
                break;
            case Input::CtrlClick:
                rig.click(at, ctrl);
                break;
            case Input::WheelUp:
                rig.wheel(at, 1.0f);
                break;
            case Input::WheelDown:
                rig.wheel(at, -1.0f);
                break;
        }
        footer.idle(true);
        EXPECT_FLOAT_EQ(rig.parameter(cabinet).getValue(), step.parameterAfter);
        EXPECT_EQ(rig.window.activeView, step.activeViewAfter);
        EXPECT_EQ(static_cast<int>(rig.window.shown.size()), step.viewsShown);
        EXPECT_FLOAT_EQ(cabinetSwitch.getAlpha(), step.alphaAfter);
        for (int view = 0; view < FooterComponent::numViews; ++view)
            EXPECT_EQ(footer.getModuleSwitch(view).getToggleState(), view == step.activeViewAfter) << "switch " << view;
    }
    for (int view : rig.window.shown)
        EXPECT_EQ(view, FooterComponent::CabinetView);
    // The other sections were never touched.
    for (int index : {App::Parameter::StompsStatus, App::Parameter::AmplifierStatus, App::Parameter::EffectsStatus,
                      App::Parameter::GEQStatus})
        EXPECT_FLOAT_EQ(rig.parameter(index).getValue(), rig.parameter(index).getDefaultValue()) << index;
}

namespace
{
/** Counts the host gestures and value changes of one parameter. */
struct GestureRecorder : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float value) override { events.push_back("value " + std::to_string(value)); }
    void parameterGestureChanged(int, bool starting) override { events.push_back(starting ? "begin" : "end"); }
    std::vector<std::string> events;
};
} // namespace

TEST(Footer, ACtrlClickSetsItsSectionInsideOneHostGesture)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run -a)";
    Rig rig;
    rig.openWindow();
    GestureRecorder recorder;
    auto& parameter = rig.parameter(App::Parameter::EffectsStatus);
    parameter.setValueNotifyingHost(1.0f);
    parameter.addListener(&recorder);
    rig.footer->idle(true);
    rig.click(rig.centreOf(rig.footer->getModuleSwitch(FooterComponent::EffectsView)),
              juce::ModifierKeys(juce::ModifierKeys::commandModifier));
    parameter.removeListener(&recorder);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"begin", "value 0.000000", "end"}));
    EXPECT_TRUE(rig.window.shown.empty());
}

TEST(Footer, ClicksOnTheEmptyAreaPassThroughAndTheCalibrationButtonOpensItsModalPopup)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run -a)";
    Rig rig;
    rig.openWindow();
    FooterComponent& footer = *rig.footer;
    // Nothing of the footer at the window's centre while the pop-up is hidden: the backdrop (the
    // views, in the window) takes it.
    EXPECT_EQ(rig.backdrop.getComponentAt(400, 225), &rig.backdrop);
    EXPECT_EQ(rig.backdrop.getComponentAt(rig.centreOf(footer.getGateKnob()).toInt()), &footer.getGateKnob());

    ASSERT_FALSE(footer.getInputCalibrationPopup().isVisible());
    rig.click(rig.centreOf(footer.getCalibrationButton()), {});
    EXPECT_TRUE(footer.getInputCalibrationPopup().isVisible());
    footer.idle(true);
    EXPECT_TRUE(footer.getCalibrationButton().getToggleState());
    EXPECT_EQ(footer.getInputCalibrationPopup().getBounds().getCentre(), juce::Point<int>(400, 225));
    EXPECT_GT(footer.getInputCalibrationPopup().getIdleTickCount(), 0u) << "the pop-up's idle runs while it shows";
    EXPECT_TRUE(footer.getInputCalibrationPopup().isCurrentlyModal(false));
    // While it shows, the pop-up is modal: the footer's button takes no click, its close button does.
    rig.click(rig.centreOf(footer.getCalibrationButton()), {});
    EXPECT_TRUE(footer.getInputCalibrationPopup().isVisible());
    rig.click(rig.centreOf(footer.getInputCalibrationPopup().getCloseButton()), {});
    EXPECT_FALSE(footer.getInputCalibrationPopup().isVisible());
    EXPECT_FALSE(footer.getInputCalibrationPopup().isCurrentlyModal(false));
    footer.idle(true);
    EXPECT_FALSE(footer.getCalibrationButton().getToggleState());
    EXPECT_FALSE(footer.getTransposePopup().isVisible()) << "no control shows the transpose pop-up";
    EXPECT_TRUE(rig.window.shown.empty());
}

TEST(Footer, MetersShowTheirEnvelopeOnACurveThatSpreadsTheLowLevels)
{
    float const inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float envelope;
        float scaling;
        float shown;
    };
    Case const cases[] = {
        {3.0f, App::inputMeterScalingFactor, 1.0f}, // an input peak of 3.0 fills the input meter
        {7.5f, App::inputMeterScalingFactor, 1.0f}, // and so does anything above it
        {1.0f, 1.0f, 1.0f},                         // an output peak of 1.0 fills the output meter
        {0.1f, 1.0f, 0.5f},                         // the low levels spread: 0.1 shows as 0.5
        {0.5f, 1.0f, 0.9f},                         // 0.5 as 0.9
        {0.3f, App::inputMeterScalingFactor, 0.5f}, // the inputs first divided by 3
        {0.0f, 1.0f, 0.0f},
        {-0.2f, 1.0f, 0.0f},
        {std::nanf(""), 1.0f, 0.0f}, // non-finite: an empty meter
        {inf, App::inputMeterScalingFactor, 0.0f},
        {-inf, 1.0f, 0.0f},
    };
    VectorVerticalMeter meter(juce::Colours::white, juce::Colours::black, 360);
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "envelope " << c.envelope << " over " << c.scaling);
        float const shown = FooterComponent::meterDisplayValue(c.envelope, c.scaling);
        EXPECT_NEAR(shown, c.shown, 1e-6f);
        meter.setValue(shown);
        EXPECT_NEAR(meter.getDisplayedValue(), c.shown, 0.5 / 360.0);
    }
}

TEST(Footer, TheGateReadOutShowsOffAtTheBottomAndTheThresholdInForceAboveIt)
{
    Rig rig;
    FooterComponent& footer = *rig.footer;
    struct Case
    {
        float value;
        char const* text;
    };
    Case const cases[] = {
        {0.0f, "OFF"},      {1.0e-10f, "OFF"},  {1.0e-6f, "-90.0 dB"}, {0.175781f, "-74.2 dB"}, // the factory value
        {0.5f, "-45.0 dB"}, {0.99f, "-0.9 dB"}, {1.0f, "0 dB"}, // the shared number format drops the decimals of zero
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.text);
        rig.parameter(App::Parameter::NoiseGateThreshold).setValueNotifyingHost(c.value);
        footer.idle(true);
        EXPECT_NEAR(footer.getGateKnob().getValue(), c.value, 1e-7);
        footer.getGateValueLabel().synchronizeValue();
        EXPECT_EQ(footer.getGateValueLabel().getText().toStdString(), c.text);
    }
    // The number shown is the threshold the gates use: −90 to 0 dB over the same 0 to 1.
    rig.parameter(App::Parameter::NoiseGateThreshold).setValueNotifyingHost(0.5f);
    EXPECT_NEAR(rig.app.noiseGateLeft.getParameterValueInRange(1), -45.0f, 1e-3f);

    // The level read-outs, and typed values turned back into knob positions.
    rig.parameter(App::Parameter::OutputLevel).setValueNotifyingHost(0.75f);
    (void)rig.app.setSessionMetadataValue(Tavrel::String(App::Metadata::Session::InputLevel), Tavrel::Variant(0.25));
    footer.idle(true);
    footer.getOutputValueLabel().synchronizeValue();
    footer.getInputValueLabel().synchronizeValue();
    EXPECT_EQ(footer.getOutputValueLabel().getText().toStdString(), "12.0 dB");
    EXPECT_EQ(footer.getInputValueLabel().getText().toStdString(), "-6.0 dB");
}

TEST(Footer, TheInputKnobSetsTheSessionInputLevel)
{
    Rig rig;
    FooterComponent& footer = *rig.footer;
    footer.getInputKnob().setValue(0.8, juce::sendNotificationSync);
    auto const& stored = rig.app.getSessionMetadataValue(Tavrel::String(App::Metadata::Session::InputLevel));
    ASSERT_TRUE(stored.isNumeric());
    EXPECT_NEAR(stored.doubleValue(), 0.8, 1e-9);
    EXPECT_NEAR(rig.app.getInputGain(), 2.0f * std::pow(10.0f, (0.8f * 24.0f - 12.0f) / 20.0f), 1e-4f);
}

TEST(Footer, MetersFollowASineThroughTheBlockProcessingAndEmptyOnSilence)
{
    Rig rig;
    FooterComponent& footer = *rig.footer;
    float const amplitude = 0.25f;
    // The transposer before the chain delays everything by its window (and the chain's side chain
    // not): out of the chain, the rig's output is steady after half a second. The factory rig's
    // delay, reverb and chorus are stereo: its two sides differ, each meter follows its own.
    rig.app.preTransposer->setParameterValue(0, 0.0f);
    float const outputPeak = rig.render(amplitude, 375.0f, 0.5);
    footer.idle(true);

    // Input: the sine after the input gain of 2, divided by 3, on the curve.
    float const inputEnvelope = rig.app.getMeterEnvelope(App::InputMeterLeft);
    EXPECT_NEAR(inputEnvelope, 2.0f * amplitude, 0.02f * 2.0f * amplitude);
    double const step = 1.0 / 360.0;
    EXPECT_NEAR(footer.getInputMeterLeft().getDisplayedValue(),
                FooterComponent::meterDisplayValue(2.0f * amplitude, 3.0f), 4 * step);
    EXPECT_EQ(footer.getInputMeterRight().getDisplayedValue(), 0.0) << "a mono routing leaves the right input empty";

    // Output: each side's rendered peak on the curve.
    ASSERT_GT(outputPeak, 0.01f);
    ASSERT_GT(rig.lastPeakRight, 0.01f);
    EXPECT_NEAR(footer.getOutputMeterLeft().getDisplayedValue(), FooterComponent::meterDisplayValue(outputPeak, 1.0f),
                6 * step);
    EXPECT_NEAR(footer.getOutputMeterRight().getDisplayedValue(),
                FooterComponent::meterDisplayValue(rig.lastPeakRight, 1.0f), 6 * step);

    rig.render(0.0f, 375.0f, 3.0);
    footer.idle(true);
    for (auto* meter : {&footer.getInputMeterLeft(), &footer.getInputMeterRight(), &footer.getOutputMeterLeft(),
                        &footer.getOutputMeterRight()})
        EXPECT_EQ(meter->getDisplayedValue(), 0.0);
}

TEST(Footer, WithoutTheStereoEffectsTheRightOutputMeterShowsWhatTheLeftShows)
{
    // Mono into stereo with the effects after the cabinet taken out: both sides carry the same
    // samples from the first block on, and their meters read alike all along.
    Rig rig;
    FooterComponent& footer = *rig.footer;
    for (int slot : {10, 11, 12})
        rig.app.controller.removeModule(slot);
    rig.app.preTransposer->setParameterValue(0, 0.0f);
    for (int stretch = 0; stretch < 12; ++stretch)
    {
        SCOPED_TRACE(stretch);
        float const peak = rig.render(0.25f, 375.0f, 0.05);
        footer.idle(true);
        ASSERT_GT(peak, 0.01f);
        EXPECT_EQ(rig.lastPeakRight, peak);
        EXPECT_EQ(rig.app.getMeterEnvelope(App::OutputMeterRight), rig.app.getMeterEnvelope(App::OutputMeterLeft));
        EXPECT_EQ(footer.getOutputMeterRight().getDisplayedValue(), footer.getOutputMeterLeft().getDisplayedValue());
    }
}

TEST(Footer, ASectionSwitchedOffFromTheFooterLeavesTheRenderedOutput)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run -a)";
    Rig rig;
    // The effects after the cabinet (delay repeats, reverb tail) would carry the sound of one
    // stretch into the next: without them the steady output depends only on the switches.
    for (int slot : {10, 11, 12})
        rig.app.controller.removeModule(slot);
    rig.openWindow();
    auto const ctrl = juce::ModifierKeys(juce::ModifierKeys::commandModifier);
    // 375 Hz repeats every 128 samples, so steady blocks of a sine can be compared sample by sample.
    rig.render(0.25f, 375.0f, 1.0);
    std::vector<float> const on = rig.lastBlock;
    ASSERT_GT(rms(on), 1e-3f);

    juce::Point<float> const at = rig.centreOf(rig.footer->getModuleSwitch(FooterComponent::CabinetView));
    rig.click(at, ctrl);
    ASSERT_EQ(rig.parameter(App::Parameter::CabinetStatus).getValue(), 0.0f);
    rig.render(0.25f, 375.0f, 1.0);
    std::vector<float> const off = rig.lastBlock;
    EXPECT_GT(rmsDifference(on, off), 0.05f * rms(on)) << "without the cabinet the output changes";

    rig.click(at, ctrl);
    ASSERT_EQ(rig.parameter(App::Parameter::CabinetStatus).getValue(), 1.0f);
    rig.render(0.25f, 375.0f, 1.0);
    EXPECT_LT(rmsDifference(on, rig.lastBlock), 1e-3f * rms(on)) << "switched on again, the cabinet is back";
}

TEST(Footer, SnapshotsAtRestAndWithLitMetersAtTwoScales)
{
    // Drawn in the application's look, as the editor window draws it.
    SarvikLookAndFeel::makeDefault();
    Rig rig;
    FooterComponent& footer = *rig.footer;
    struct Size
    {
        int width, height;
        char const* name;
    };
    for (Size const size : {Size{1600, 900, "1600x900"}, Size{800, 450, "800x450"}})
    {
        rig.backdrop.setSize(size.width, size.height);
        rig.render(0.0f, 375.0f, 3.0);
        footer.idle(true);
        juce::Image const rest = SarvikTestSupport::render(rig.backdrop);
        EXPECT_TRUE(SarvikTestSupport::writeSnapshot("Footer", juce::String("rest_") + size.name, rest));

        rig.render(0.6f, 375.0f, 0.2);
        footer.idle(true);
        juce::Image const lit = SarvikTestSupport::render(rig.backdrop);
        EXPECT_TRUE(SarvikTestSupport::writeSnapshot("Footer", juce::String("lit_") + size.name, lit));

        // The input meter's lower part lights up; at rest it shows its empty colour there.
        double const r = size.height / 900.0;
        int const x = juce::roundToInt(84 * r);
        int const y = juce::roundToInt(600 * r);
        EXPECT_NE(rest.getPixelAt(x, y).getARGB(), lit.getPixelAt(x, y).getARGB());
        EXPECT_EQ(lit.getPixelAt(x, y).getARGB(), SarvikLookAndFeelImpl::getThemePrimaryColour().getARGB());
        // The knobs, switches and button are where the layout puts them, at the scale.
        EXPECT_EQ(
            rig.backdrop.getLocalPoint(&footer.getInputKnob(), footer.getInputKnob().getLocalBounds().getCentre()),
            juce::Point<int>(x, juce::roundToInt(820 * r)));
        EXPECT_EQ(footer.getCalibrationButton().getBounds().getCentre(),
                  juce::Point<int>(juce::roundToInt(142 * r), juce::roundToInt(820 * r)));
    }
}

TEST(Footer, ASwitchGrowsWhileTheMouseIsOverItAndKeepsItsCentre)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run -a)";
    Rig rig;
    rig.openWindow();
    FilmStripToggleButton& stomp = rig.footer->getModuleSwitch(FooterComponent::StompboxesView);
    juce::Point<float> const centre = rig.centreOf(stomp);
    // (608, 820) at half the reference size, within the pixel the drawn-at scale leaves.
    EXPECT_NEAR(centre.x, 304.0f, 1.0f);
    EXPECT_NEAR(centre.y, 410.0f, 1.0f);
    auto move = [&](juce::Point<float> p) {
        rig.backdrop.getPeer()->handleMouseEvent(
            juce::MouseInputSource::InputSourceType::mouse, p, {}, juce::MouseInputSource::defaultPressure,
            juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    };
    ASSERT_NE(rig.backdrop.getPeer(), nullptr);
    move(centre);
    EXPECT_NEAR(stomp.getTransform().mat00, 0.475f * 1.1f, 1e-6f);
    EXPECT_NEAR(rig.centreOf(stomp).x, centre.x, 1.0f);
    EXPECT_NEAR(rig.centreOf(stomp).y, centre.y, 1.0f);
    EXPECT_NEAR(rig.footer->getModuleSwitch(FooterComponent::AmplifierView).getTransform().mat00, 0.475f, 1e-6f);
    move({400.0f, 100.0f});
    EXPECT_NEAR(stomp.getTransform().mat00, 0.475f, 1e-6f);
    EXPECT_NEAR(rig.centreOf(stomp).x, centre.x, 1.0f);
}

// The footer as the editor window holds it: a click on a module switch shows that view and leaves
// the section alone, a Ctrl-click switches the section and leaves the view, the wheel does nothing.
TEST(Footer, InsideTheEditorWindowClicksShowViewsAndCtrlClicksSwitchSections)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run -a)";
    App app;
    app.prepareToPlay(sampleRate, blockSize);
    std::unique_ptr<SarvikAudioApplicationEditor> editor(
        dynamic_cast<SarvikAudioApplicationEditor*>(app.createEditorIfNeeded()));
    ASSERT_NE(editor, nullptr);
    editor->addToDesktop(0);
    editor->setVisible(true);
    FooterComponent& footer = editor->getFooter();

    auto click = [&](juce::Component& target, juce::ModifierKeys keys) {
        juce::ComponentPeer* peer = editor->getPeer();
        ASSERT_NE(peer, nullptr);
        juce::Point<float> const p = editor->getLocalPoint(&target, target.getLocalBounds().getCentre()).toFloat();
        SarvikTestSupport::clickThroughPeer(*peer, p, keys);
    };
    auto wheel = [&](juce::Component& target, float delta) {
        juce::ComponentPeer* peer = editor->getPeer();
        ASSERT_NE(peer, nullptr);
        juce::Point<float> const p = editor->getLocalPoint(&target, target.getLocalBounds().getCentre()).toFloat();
        juce::MouseWheelDetails details{};
        details.deltaY = delta;
        peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, p, juce::Time::currentTimeMillis(),
                               details);
    };
    auto section = [&](int index) { return app.getParameters()[index]->getValue(); };
    auto const ctrl = juce::ModifierKeys(juce::ModifierKeys::commandModifier);

    struct Case
    {
        char const* what;
        int view;      // the switch used
        int parameter; // its section's host parameter
        int action;    // 0 click, 1 Ctrl-click, 2 wheel
        int expectedView;
        float expectedSection;
    };
    std::vector<Case> const cases = {
        {"click on the cabinet switch", FooterComponent::CabinetView, App::Parameter::CabinetStatus, 0,
         FooterComponent::CabinetView, 1.0f},
        {"Ctrl-click on the stomp-box switch", FooterComponent::StompboxesView, App::Parameter::StompsStatus, 1,
         FooterComponent::CabinetView, 0.0f},
        {"wheel over the stomp-box switch", FooterComponent::StompboxesView, App::Parameter::StompsStatus, 2,
         FooterComponent::CabinetView, 0.0f},
        {"second Ctrl-click on the stomp-box switch", FooterComponent::StompboxesView, App::Parameter::StompsStatus, 1,
         FooterComponent::CabinetView, 1.0f},
        {"click on the stomp-box switch", FooterComponent::StompboxesView, App::Parameter::StompsStatus, 0,
         FooterComponent::StompboxesView, 1.0f},
    };
    ASSERT_EQ(section(App::Parameter::CabinetStatus), 1.0f);
    ASSERT_EQ(section(App::Parameter::StompsStatus), 1.0f);
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        editor->idle(true);
        juce::Component& target = footer.getModuleSwitch(c.view);
        if (c.action == 2)
        {
            wheel(target, 0.5f);
            wheel(target, -0.5f);
        }
        else
            click(target, c.action == 1 ? ctrl : juce::ModifierKeys());
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        editor->idle(true);
        EXPECT_EQ(editor->getActiveView(), c.expectedView);
        EXPECT_EQ(section(c.parameter), c.expectedSection);
    }

    editor->removeFromDesktop();
    app.editorBeingDeleted(editor.get());
    editor.reset();
}
