/*
 * Derives the session's input level from the loudest raw input peak and displays it. An idle tick
 * first reads the stored level and shows it on the knob and in the text, then may turn a louder
 * held peak into a new level, which the following tick displays. Opening the pop-up or clicking a
 * pickup clears the held peak and the local maximum together. Controls are built in reference
 * units, placed by onResize() and framed by paint().
 */
#include "Source/graphics/popups/InputLevelListenerComponent.h"

#include "Source/SarvikAudioApplication.h"
#include "Source/graphics/look_and_feel/PopupLookAndFeel.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/graphics/resources/BinaryResources.h"

#include <cmath>

namespace
{
using Session = SarvikAudioApplication::Metadata::Session;

constexpr int knobFrames = 129;
/** The application's input gain carries a fixed factor 2 (+6 dB) that the calibration takes off. */
constexpr double fixedGainDb = 6.0;
// A level of 0 … 1 spans −12 … +12 dB linearly. levelText() and onIdle() repeat this range as the
// literals 24 and 12, so they have to change along with it.
constexpr double levelRangeDb = 12.0;

char const* const pickupNames[] = {"Low", "Medium", "High"};
char const* const pickupCaptions[] = {"SINGLE COIL", "HUMBUCKER\nP90", "MODERN\nHUMBUCKER"};
// The buttons are 160 units wide, so these centres make them touch: 20 to 180, 180 to 340 and 340
// to 500. paint() frames this 480-unit span.
int const pickupCentresX[] = {100, 260, 420};

juce::Colour captionColour()
{
    return SarvikLookAndFeelImpl::getThemeTextColourDarker().darker(0.6f);
}
} // namespace

InputLevelListenerComponent::InputLevelListenerComponent(SarvikAudioApplication& app)
    : BasePopupComponent(app, "InputLevelListenerView"),
      inputLevelKey(Session::InputLevel),
      closeButton(BinaryResources::getImage("IconClose.png"), 0.75f, {}),
      inputMeter(SarvikLookAndFeelImpl::getThemePrimaryColour(),
                 SarvikLookAndFeelImpl::getThemeSecondaryColour().withBrightness(0.2f), 48, {}),
      levelKnob(BinaryResources::getImage("KnobDefault.png"), knobFrames, false, {})
{
    using Fonts = SarvikLookAndFeelImpl::Fonts;

    title.setText("INPUT CALIBRATION", juce::dontSendNotification);
    title.setJustificationType(juce::Justification::centred);
    title.setFont(Fonts::getDefaultFontBold().withHeight(16.0f));
    title.setAccessible(false);
    title.setSize(798, 32);

    closeButton.setSize(28, 28);
    setUpCloseButton(closeButton);

    inputMeter.setSize(400, 8);
    inputMeter.setInverted(true);
    inputMeter.setEnabled(false);
    inputMeter.setOpaque(true);

    for (int k = 0; k < numPickups; ++k)
    {
        juce::TextButton& b = pickupButtons[static_cast<size_t>(k)];
        b.setButtonText(pickupNames[k]);
        b.setLookAndFeel(&PopupLookAndFeel::getInstance());
        b.getProperties().set(SarvikLookAndFeelImpl::Properties::Buttons::FullyRounded, true);
        b.setSize(160, 48);
        b.onClick = [this, k] { choosePickup(k + 1); };

        juce::Label& caption = pickupLabels[static_cast<size_t>(k)];
        caption.setText(pickupCaptions[k], juce::dontSendNotification);
        caption.setJustificationType(juce::Justification::centred);
        caption.setFont(Fonts::getDefaultFont().withHeight(14.0f));
        caption.setColour(juce::Label::textColourId, captionColour());
        caption.setSize(200, 28);
    }

    levelKnob.setRange(0.0, 1.0);
    levelKnob.setSize(levelKnob.getFrameWidth(), levelKnob.getFrameHeight());
    levelKnob.setEnabled(false);
    levelKnob.setTitle("Input Level");

    levelLabel.setJustificationType(juce::Justification::centred);
    levelLabel.setFont(Fonts::getDefaultFont().withHeight(14.0f));
    levelLabel.setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    levelLabel.setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
    levelLabel.setColour(juce::Label::textColourId, SarvikLookAndFeelImpl::getThemeTextColour());
    // The read-out is centred on the knob, so mouse events pass through it to what lies beneath.
    levelLabel.setInterceptsMouseClicks(false, false);
    levelLabel.setSize(80, 32);

    stepNumbers.setText("1.\n2.\n3.\n\n\n4.", juce::dontSendNotification);
    stepNumbers.setJustificationType(juce::Justification::topLeft);
    stepNumbers.setFont(Fonts::getDefaultFontLight().withHeight(14.0f));
    stepNumbers.setSize(40, 240);

    instructions.setText(
        "Choose your pickup type\nRoll your guitar's all the way up\nUse your bridge pickup and your hardest strum, "
        "then set the audio interface to peak near -6dB\nStrum freely for about 10 seconds and let the level set "
        "itself for the best response",
        juce::dontSendNotification);
    instructions.setJustificationType(juce::Justification::topLeft);
    instructions.setFont(Fonts::getDefaultFontLight().withHeight(14.0f));
    instructions.setSize(400, 240);

    addAndMakeVisible(title);
    addAndMakeVisible(closeButton);
    addAndMakeVisible(inputMeter);
    for (auto& b : pickupButtons)
        addAndMakeVisible(b);
    addAndMakeVisible(levelKnob);
    addAndMakeVisible(levelLabel);
    addAndMakeVisible(stepNumbers);
    addAndMakeVisible(instructions);
    for (auto& caption : pickupLabels)
        addAndMakeVisible(caption);

    levelKnob.setValue(storedLevel(), juce::dontSendNotification);
    setReferenceSize(referenceWidth, referenceHeight);
}

InputLevelListenerComponent::~InputLevelListenerComponent()
{
    // The buttons let go of the shared look-and-feel before they are destroyed, as JUCE expects of
    // components given a custom one.
    for (auto& b : pickupButtons)
        b.setLookAndFeel(nullptr);
}

float InputLevelListenerComponent::targetPeakOf(int pickupType) noexcept
{
    switch (pickupType)
    {
        case 1:
            return 0.5f;
        case 3:
            return 2.0f;
        default:
            return 1.0f;
    }
}

bool InputLevelListenerComponent::calibratedLevel(int pickupType, float peak, double& level) noexcept
{
    // The logarithm needs a positive, finite peak. Silence gives 0 and is refused here, which
    // leaves the stored level as it was.
    if (!std::isfinite(peak) || !(peak > 0.0f))
        return false;
    // For type 2 and a peak of 0.25, 20 log10(1 / 0.25) is 12.04 dB. Less the fixed 6 dB that
    // leaves 6.04, and (6.04 + 12) / 24 gives a level of about 0.75.
    double const gain =
        20.0 * std::log10(static_cast<double>(targetPeakOf(pickupType)) / static_cast<double>(peak)) - fixedGainDb;
    if (!std::isfinite(gain))
        return false;
    // Gains beyond the range end exactly at 1 or 0. With a target of 1.0, peaks below about 0.126
    // give 1 and peaks above about 2.0 give 0.
    if (gain >= levelRangeDb)
        level = 1.0;
    else if (gain <= -levelRangeDb)
        level = 0.0;
    else
        level = juce::jlimit(0.0, 1.0, (gain + levelRangeDb) / (2.0 * levelRangeDb));
    return true;
}

juce::String InputLevelListenerComponent::levelText(float inputLevel)
{
    return juce::String(24.0f * inputLevel - 12.0f, 1) + " dB";
}

juce::TextButton& InputLevelListenerComponent::getPickupButton(int pickupType) noexcept
{
    return pickupButtons[static_cast<size_t>(juce::jlimit(1, numPickups, pickupType) - 1)];
}

float InputLevelListenerComponent::storedLevel() const
{
    Tavrel::Variant const& value = getApplication().getSessionMetadataValue(inputLevelKey);
    double const x = value.isDouble()    ? value.doubleValue()
                     : value.isInteger() ? static_cast<double>(value.intValue())
                                         : 0.0;
    // A value that is neither a double nor an integer, or is not finite, reads as 0, which is −12
    // dB. A finite value is not limited to 0 … 1 here.
    return std::isfinite(x) ? static_cast<float>(x) : 0.0f;
}

void InputLevelListenerComponent::forgetPeaks()
{
    // Both memories must be cleared together. With the held peak left standing, the next tick
    // would calibrate from an old strum; with highestPeak left standing, a softer new strum would
    // be ignored.
    getApplication().inputPeakHolder.setPeak(0.0f);
    highestPeak = 0.0f;
}

void InputLevelListenerComponent::choosePickup(int pickupType)
{
    // The stored level stays as it is until a new peak arrives. Clicking the pickup already chosen
    // restarts the measurement too.
    pickup = pickupType;
    forgetPeaks();
}

void InputLevelListenerComponent::onVisibilityChanged()
{
    if (isVisible())
        forgetPeaks();
}

void InputLevelListenerComponent::onIdle()
{
    SarvikAudioApplication& app = getApplication();
    float const x = storedLevel();
    float const db = 24.0f * x - 12.0f;

    float const m = juce::jlimit(0.0f, 1.0f,
                                 app.getMeterEnvelope(SarvikAudioApplication::InputMeterLeft)
                                     / SarvikAudioApplication::inputMeterScalingFactor);
    // This curve lifts quiet signals while keeping both ends: 0 stays 0, 0.1 becomes 0.9 / 1.8 =
    // 0.5, and 1 stays 1. The finite check is needed because jlimit lets NaN through.
    inputMeter.setValue(std::isfinite(m) ? 9.0f * m / (8.0f * m + 1.0f) : 0.0f);

    levelKnob.setValue(x, juce::dontSendNotification);
    // The text is rebuilt only when the dB value changes. lastShownDb starts at −200, far below
    // the −12 … +12 range, so the first tick fills the label.
    if (db != lastShownDb || std::isnan(db) || std::isnan(lastShownDb))
    {
        levelLabel.setText(levelText(x), juce::dontSendNotification);
        lastShownDb = db;
    }

    float const p = app.inputPeakHolder.getPeak();
    double level = 0.0;
    // A louder peak needs less gain, so until the next reset the level can only fall or stay: with
    // type 2, a peak of 0.25 gives about 0.75 and a later 0.5 about 0.50. highestPeak rises only
    // after a successful calculation, so a refused peak does not block later ones.
    if (p > highestPeak && isVisible() && calibratedLevel(pickup, p, level))
    {
        highestPeak = p;
        (void)app.setSessionMetadataValue(inputLevelKey, Tavrel::Variant(level));
    }

    for (int k = 0; k < numPickups; ++k)
        pickupButtons[static_cast<size_t>(k)].setToggleState(pickup == k + 1, juce::dontSendNotification);
}

void InputLevelListenerComponent::onResize()
{
    auto* helper = getResizeHelper();
    if (helper == nullptr)
        return;
    helper->setCenter(title, 260, 20);
    helper->resizeLabelFont(title, 19.0f);
    helper->setCenter(closeButton, 500, 20);
    helper->setCenter(inputMeter, 260, 600);
    for (int k = 0; k < numPickups; ++k)
    {
        helper->setCenter(pickupButtons[static_cast<size_t>(k)], pickupCentresX[k], 100);
        helper->setCenter(pickupLabels[static_cast<size_t>(k)], pickupCentresX[k], 148);
        helper->resizeLabelFont(pickupLabels[static_cast<size_t>(k)], 13.0f);
    }
    helper->setCenter(levelKnob, 260, 500);
    helper->setCenter(levelLabel, 260, 500);
    helper->setCenter(stepNumbers, 80, 320);
    helper->resizeLabelFont(stepNumbers, 22.0f);
    helper->setCenter(instructions, 280, 320);
    helper->resizeLabelFont(instructions, 22.0f);
}

void InputLevelListenerComponent::paint(juce::Graphics& g)
{
    BasePopupComponent::paint(g);
    auto* helper = getResizeHelper();
    double const r = helper != nullptr ? helper->getRatio() : 1.0;
    float const w = static_cast<float>(std::round(480.0 * r));
    float const h = static_cast<float>(std::round(48.0 * r));
    float const cx = static_cast<float>(getWidth()) / 2.0f;
    float const cy = static_cast<float>(std::round(100.0 * r));
    // At ratio 1 and a width of 520 the frame starts at (20, 76) and measures 480 × 48, matching
    // the row of buttons. Rounding keeps its edges on whole coordinates at other ratios.
    juce::Rectangle<float> frame(std::round(cx - w / 2.0f), std::round(cy - h / 2.0f), w, h);
    g.setColour(captionColour());
    g.drawRoundedRectangle(frame, juce::jmin(w, h) / 2.0f, 0.5f);
}
