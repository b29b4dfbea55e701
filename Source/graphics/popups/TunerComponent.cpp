#include "Source/graphics/popups/TunerComponent.h"

#include "Source/SarvikAudioApplication.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/graphics/popups/TunerReadout.h"
#include "Source/graphics/resources/BinaryResources.h"
#include "tavrel_core/text/NumberText.h"

#include <cmath>
#include <string>

namespace
{
using Tuner = Tavrel::GuitarTuner;
using Session = SarvikAudioApplication::Metadata::Session;

constexpr float muteOnThreshold = 0.5f;
constexpr juce::uint32 fieldTextColour = 0xFFE0E0E0;

/** The field's text as a reference frequency: one finite number that uses the whole text,
    limited to the pop-up's range; nothing for any other text. */
bool parseReference(juce::String const& text, double& reference)
{
    std::string const utf8 = text.toStdString();
    if (!Tavrel::Characters::Conversion::isNumber(utf8.c_str()))
        return false;
    double const value = Tavrel::Characters::Conversion::toNumber<double>(utf8.c_str());
    if (!std::isfinite(value))
        return false;
    reference = juce::jmax(TunerComponent::minimumReference, juce::jmin(TunerComponent::maximumReference, value));
    return true;
}
} // namespace

TunerComponent::TunerComponent(SarvikAudioApplication& app)
    : BasePopupComponent(app, "TunerView"),
      tuner(app.tuner),
      sensitivityKey(Session::TunerSensitivity),
      background(BinaryResources::getImage("TunerView.png")),
      meter(BinaryResources::getImage("TunerMarker.png"), BinaryResources::getImage("TunerMarkerInTune.png"),
            meterSteps, "TunerMeter"),
      muteButton(BinaryResources::getImage("ButtonMute.png"), 0.75f, false, "TunerMute"),
      sensitivityKnob(BinaryResources::getImage("KnobTuner.png"), 129, false, "TunerSensitivity"),
      sensitivityLabel(&sensitivityKnob)
{
    juce::Colour const transparent(0x00000000);

    closeButton.setSize(36, 36);
    closeButton.getProperties().set(SarvikLookAndFeelImpl::Properties::Buttons::FillBackground, false);
    closeButton.setColour(
        juce::TextButton::buttonColourId,
        SarvikLookAndFeel::getInstance().findColour(juce::TextButton::buttonColourId).withAlpha(0.25f));
    setUpCloseButton(closeButton);

    meter.setSize(880, 45);
    meter.setBackgroundColour(transparent);
    meter.setOutlineColour(transparent);

    noteLabel.setSize(640, 104);
    noteLabel.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFont());
    noteLabel.setJustificationType(juce::Justification::centred);

    referenceField.setSize(120, 60);
    referenceField.setIndents(4, -4);
    referenceField.setJustification(juce::Justification::centred);
    referenceField.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFont());
    referenceField.setColour(juce::TextEditor::backgroundColourId, transparent);
    referenceField.setColour(juce::TextEditor::outlineColourId, transparent);
    referenceField.setColour(juce::TextEditor::focusedOutlineColourId, transparent);
    referenceField.setColour(juce::TextEditor::textColourId, juce::Colour(fieldTextColour));
    referenceField.setSelectAllWhenFocused(true);
    referenceField.setTitle("Reference frequency");
    showReference();

    muteButton.setSize(40, 40);
    muteButton.setTitle("Mute Audio Output");

    // One film-strip frame drawn at half its size.
    sensitivityKnob.setRange(0.0, 1.0);
    sensitivityKnob.setSize(sensitivityKnob.getFrameWidth() / 2, sensitivityKnob.getFrameHeight() / 2);
    sensitivityKnob.setTitle("Tuner Sensitivity");
    sensitivityKnob.attachValueLabel(
        &sensitivityLabel, Tavrel::ParameterTextToValueMapper<double>(50.0, 150.0, Tavrel::ScaleType::Linear, 0, "%"));

    // 1. The visible children; the knob's read-out shows only while the knob is dragged.
    addAndMakeVisible(closeButton);
    addAndMakeVisible(meter);
    addAndMakeVisible(noteLabel);
    addAndMakeVisible(referenceField);
    addAndMakeVisible(muteButton);
    addAndMakeVisible(sensitivityKnob);
    addChildComponent(sensitivityLabel);

    // 2. to 5. Escape in the field closes the pop-up too, as it does elsewhere in it; leaving
    // the field without Return keeps what was typed until the next Return.
    referenceField.onReturnKey = [this] { applyReferenceText(); };
    referenceField.onEscapeKey = [this] { setVisible(false); };
    muteButton.onClick = [this] {
        tuner.setParameterValue(Tuner::Parameters::Mute, muteButton.getToggleState() ? 1.0f : 0.0f);
    };
    sensitivityKnob.onValueChange = [this] {
        (void)getApplication().setSessionMetadataValue(sensitivityKey, Tavrel::Variant(sensitivityKnob.getValue()));
    };

    // 6. and 7. The read-out was made at the knob's first value: it is brought into line.
    sensitivityKnob.setValue(storedSensitivity(), juce::dontSendNotification);
    sensitivityLabel.synchronizeValue();
    setReferenceSize(referenceWidth, referenceHeight);
}

TunerComponent::~TunerComponent() = default;

double TunerComponent::storedSensitivity() const
{
    Tavrel::Variant const& value = getApplication().getSessionMetadataValue(sensitivityKey);
    double const number = value.isDouble()    ? value.doubleValue()
                          : value.isInteger() ? static_cast<double>(value.intValue())
                                              : 0.0;
    return std::isfinite(number) ? number : 0.0;
}

void TunerComponent::showReference()
{
    referenceField.setText(juce::String(static_cast<int>(tuner.getCalibrationFrequency())), juce::dontSendNotification);
}

void TunerComponent::applyReferenceText()
{
    double reference = 0.0;
    if (parseReference(referenceField.getText(), reference))
        tuner.setCalibrationFrequency(reference);
    showReference();
    // The focus goes back to the pop-up, where Escape still closes it.
    if (isShowing())
        grabKeyboardFocus();
    else
        referenceField.giveAwayKeyboardFocus();
}

void TunerComponent::showReading(Tuner::State const& state, double smoothedReading)
{
    TunerReadout const readout = TunerReadout::of(state, smoothedReading);
    meter.setValue(readout.meterValue);
    noteLabel.setText(readout.note, juce::dontSendNotification);
}

void TunerComponent::onIdle()
{
    // One smoothed reading per tick: each one moves the needle's smoothing a step.
    Tuner::State state;
    tuner.getCurrentState(state);
    showReading(state, tuner.getCurrentPitchSmoothed());
    muteButton.setToggleState(tuner.getParameterValue(Tuner::Parameters::Mute) >= muteOnThreshold,
                              juce::dontSendNotification);
    // A change of the session value made elsewhere reaches the knob, which writes it back as it is.
    sensitivityKnob.setValue(storedSensitivity(), juce::sendNotificationAsync);
}

void TunerComponent::onResize()
{
    auto* helper = getResizeHelper();
    if (helper == nullptr)
        return;
    helper->setCenter(closeButton, 840, 40);
    helper->setCenter(noteLabel, 440, 135);
    helper->resizeLabelFont(noteLabel, 32.0f);
    helper->setCenter(meter, 440, 220);
    helper->setCenterPreservingSize(sensitivityLabel, 440, 330);
    helper->setCenter(muteButton, 49, 370);
    helper->setCenter(sensitivityKnob, 440, 370);
    helper->setCenter(referenceField, 805, 370);
    helper->resizeLabelFont(referenceField, 18.0f);
}

void TunerComponent::onVisibilityChanged() {}

void TunerComponent::paint(juce::Graphics& g)
{
    if (!background.isValid())
    {
        BasePopupComponent::paint(g);
        return;
    }
    g.drawImage(background, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit, false);
}
