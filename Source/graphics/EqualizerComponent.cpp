/*
 * Builds the graphic equalizer page and keeps its controls in step with the host parameters. The
 * constructor binds the controls to those parameters, which is the way user moves go out; onIdle
 * brings the parameter values back without notification, so a value that was read is not sent out
 * again. Sizes and centres are given in reference units and applied in onResize. The caption and
 * read-out arrays hold the bands first and the master last, and parameterOfValueLabel relies on
 * that order. While a read-out's text field is open, typingGesture remembers the parameter whose
 * host gesture must still be ended.
 */
#include "Source/graphics/EqualizerComponent.h"

#include "Source/graphics/PanelControls.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/graphics/resources/BinaryResources.h"

#include <cmath>
#include <utility>

namespace
{
using Parameter = SarvikAudioApplication::Parameter;

constexpr int knobFrames = 129;
// Drawn at 0.35 the track covers 780 * 0.35 = 273 reference units, about 303 to 577 around the
// centre at y 440. That leaves room for the read-out at 292 above it and the caption at 586 below
// it.
constexpr int bandTrackLength = 780;

// Layout, in reference units.
constexpr float bandDrawnAt = 0.35f;
constexpr float masterDrawnAt = 0.5f;
constexpr float powerDrawnAt = 0.25f;
constexpr int captionWidth = 120;
constexpr int captionHeight = 32;
constexpr int bandCaptionY = 586;
constexpr int bandValueY = 292;
constexpr int masterCaptionY = 511;
constexpr int masterValueY = 392;
constexpr float labelFontHeight = 14.0f;
constexpr float captionKerning = 0.1f;
constexpr float fillScaleFactor = 0.75f;
/** 0 dB on the faders and the master. */
constexpr float neutralPosition = 0.5f;

/** The host parameter of band k (0-based). */
constexpr int bandParameter(int band)
{
    // Relies on the band parameters being numbered without gaps: band 0 gives 982 and band 8 gives
    // 990.
    return Parameter::GEQGain1 + band;
}

using PanelControls::setUpMidiLearn;
} // namespace

// The faders share one thumb picture: copies of a juce::Image refer to the same pixels, so it is
// fetched once and captured. The read-outs start without a slider and get theirs from
// attachValueLabel in the body.
EqualizerComponent::EqualizerComponent(SarvikAudioApplication& app, juce::String const& name)
    : AudioApplicationEditor(app, name),
      application(&app),
      bandSliders(PanelControls::makeArray<ImageSlider, numBands>(
          [thumb = BinaryResources::getImage("SliderThumbDefaultVertical.png")] {
              return ImageSlider(thumb, bandTrackLength, juce::Slider::LinearVertical, {});
          })),
      masterKnob(BinaryResources::getImage("KnobDefault3d.png"), knobFrames, false, {}),
      powerSwitch(BinaryResources::getImage("ButtonEqPower.png"), false, {}),
      valueLabels(PanelControls::makeArray<KnobListeningValueLabel, numBands + 1>(
          [] { return KnobListeningValueLabel(nullptr); })),
      background(BinaryResources::getImage("BackgroundEq.png"))
{
    for (int band = 0; band < numBands; ++band)
        getBandCaption(band).setText(bandCaptions[static_cast<size_t>(band)], juce::dontSendNotification);
    getMasterCaption().setText("MASTER", juce::dontSendNotification);
    for (auto& caption : captions)
    {
        formatControlLabel(caption);
        addAndMakeVisible(caption);
    }

    for (auto& slider : bandSliders)
    {
        slider.setFillColour(SarvikLookAndFeelImpl::getThemePrimaryColour());
        slider.setFillScaleFactor(fillScaleFactor);
    }

    // The host parameters take their defaults from the factory program (its curve); a double
    // click returns a fader or the master to the neutral 0 dB instead.
    for (int band = 0; band < numBands; ++band)
        addMakeVisibleAndBind(getBandSlider(band), bandParameter(band), -1, neutralPosition);
    addMakeVisibleAndBind(masterKnob, Parameter::GEQLevel, -1, neutralPosition);
    // The switch has no neutral position to return to, so none is passed.
    addMakeVisibleAndBind(powerSwitch, Parameter::GEQStatus, -1);

    // addChildComponent leaves a label hidden, which the master's read-out relies on; the band
    // read-outs are switched on afterwards.
    for (auto& label : valueLabels)
    {
        label.setColour(juce::Label::backgroundColourId, juce::Colour(0x00000000));
        addChildComponent(label);
        // Brings editorShown and editorHidden, which open and close the host gesture for typing.
        label.addListener(this);
    }
    // The band read-outs always show; the master's only while its knob is dragged or edited.
    for (int band = 0; band < numBands; ++band)
    {
        getBandValueLabel(band).alwaysVisible = true;
        getBandValueLabel(band).setVisible(true);
    }

    for (int band = 0; band < numBands; ++band)
        getBandSlider(band).attachValueLabel(&getBandValueLabel(band), decibelMapper());
    masterKnob.attachValueLabel(&getMasterValueLabel(), decibelMapper());

    // A learned binding targets the host parameter itself.
    MidiLearnListener* const listener = application;
    setUpMidiLearn(powerSwitch, listener, Parameter::GEQStatus);
    for (int band = 0; band < numBands; ++band)
        setUpMidiLearn(getBandSlider(band), listener, bandParameter(band));
    setUpMidiLearn(masterKnob, listener, Parameter::GEQLevel);

    setReferenceSize(referenceWidth, referenceHeight);
}

EqualizerComponent::~EqualizerComponent()
{
    // A page closed in the middle of typing must still end its gesture, or the host would go on
    // treating the parameter as being edited.
    if (typingGesture != nullptr)
        typingGesture->endChangeGesture();
    // Cleared while the labels are still listened to, so a late editorHidden cannot end the same
    // gesture twice.
    typingGesture = nullptr;
    for (auto& label : valueLabels)
        label.removeListener(this);
}

Tavrel::ParameterTextToValueMapper<double> EqualizerComponent::decibelMapper()
{
    // The scale is linear with one decimal: 0 reads -12.0 dB, 0.5 reads 0.0 dB and 0.75 reads -12
    // + 0.75 * 24 = 6.0 dB.
    return Tavrel::ParameterTextToValueMapper<double>(-12.0, 12.0, Tavrel::ScaleType::Linear, 1, "dB");
}

void EqualizerComponent::formatControlLabel(juce::Label& label)
{
    label.setJustificationType(juce::Justification::centred);
    label.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFont().withExtraKerningFactor(captionKerning));
}

void EqualizerComponent::paint(juce::Graphics& g)
{
    // The picture keeps its proportions, so bounds of another shape leave strips at two sides
    // unpainted. Without a valid picture nothing is drawn.
    if (background.isValid())
        g.drawImage(background, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
}

void EqualizerComponent::paintOverChildren(juce::Graphics&) {}

float EqualizerComponent::hostParameterValue(int index) const
{
    return PanelControls::drawableHostValue(application->getParameters(), index);
}

void EqualizerComponent::onIdle()
{
    // The parameter is a continuous 0..1 value, so the switch counts it as on from the middle
    // upwards.
    powerSwitch.setToggleState(hostParameterValue(Parameter::GEQStatus) >= 0.5f, juce::dontSendNotification);
    masterKnob.setValue(hostParameterValue(Parameter::GEQLevel), juce::dontSendNotification);
    for (int band = 0; band < numBands; ++band)
    {
        ImageSlider& slider = getBandSlider(band);
        double const value = hostParameterValue(bandParameter(band));
        // Must be taken before setValue, after which the old position is gone and a move could no
        // longer be seen.
        bool const moved = slider.getValue() != value;
        slider.setValue(value, juce::dontSendNotification);
        // A read-out follows its fader's notified changes and re-reads it when its field closes;
        // the silent moves made here are the only ones it misses. Re-reading just those keeps a
        // tick with nothing changed free of text formatting (which allocates).
        if (moved || !readOutsSynchronized)
            getBandValueLabel(band).synchronizeValue();
    }
    // The first tick reads all band read-outs even if no fader moved, since a parameter may
    // already equal the fader's initial value and would then never count as a move.
    readOutsSynchronized = true;
}

void EqualizerComponent::placeScaled(juce::Component& component, float drawnAt, int centreX, int centreY)
{
    PanelControls::placeScaled(getResizeHelper(), component, drawnAt, centreX, centreY);
}

void EqualizerComponent::onResize()
{
    ResizeHelper* helper = getResizeHelper();
    if (helper == nullptr)
        return;
    // The size comes first because centring a caption depends on it.
    for (auto& caption : captions)
        caption.setSize(captionWidth, captionHeight);

    // Bands run from x 424 to 424 + 94 * 8 = 1176. The master at 278 and the switch at 1322 each
    // stand 146 units outside them, so the row is symmetrical about the page's middle at 800.
    for (int band = 0; band < numBands; ++band)
        placeScaled(getBandSlider(band), bandDrawnAt, bandCentreX(band), bandCentreY);
    for (int band = 0; band < numBands; ++band)
        helper->setCenter(getBandCaption(band), bandCentreX(band), bandCaptionY);
    helper->setCenter(getMasterCaption(), masterCentreX, masterCaptionY);
    placeScaled(masterKnob, masterDrawnAt, masterCentreX, bandCentreY);
    placeScaled(powerSwitch, powerDrawnAt, powerCentreX, bandCentreY);

    for (int band = 0; band < numBands; ++band)
        helper->setCenterPreservingSize(getBandValueLabel(band), bandCentreX(band), bandValueY);
    helper->setCenterPreservingSize(getMasterValueLabel(), masterCentreX, masterValueY);

    for (int band = 0; band < numBands; ++band)
        helper->resizeLabelFont(getBandValueLabel(band), labelFontHeight);
    for (auto& caption : captions)
        helper->resizeLabelFont(caption, labelFontHeight);

    // One drag over a fader's length sweeps its whole range.
    for (auto& slider : bandSliders)
        slider.setMouseDragSensitivity(juce::jmax(1, slider.getHeight()));
}

// Finds the label by its address, not its text, so what the user types has no influence on the
// match.
juce::AudioProcessorParameter* EqualizerComponent::parameterOfValueLabel(juce::Label const* label) const
{
    auto const& parameters = application->getParameters();
    for (int i = 0; i <= numBands; ++i)
        if (label == &valueLabels[static_cast<size_t>(i)])
        {
            // Labels 0 to 8 belong to the bands; i = 9 is the master's.
            int const index = i < numBands ? bandParameter(i) : static_cast<int>(Parameter::GEQLevel);
            // A parameter list too short for the index gives null, and the callers then open no
            // gesture.
            return index < parameters.size() ? parameters[index] : nullptr;
        }
    return nullptr;
}

void EqualizerComponent::editorShown(juce::Label* label, juce::TextEditor&)
{
    // One gesture is held at a time: a second field opened meanwhile gets none, and the first
    // keeps its own.
    if (typingGesture != nullptr)
        return;
    typingGesture = parameterOfValueLabel(label);
    if (typingGesture != nullptr)
        typingGesture->beginChangeGesture();
}

void EqualizerComponent::editorHidden(juce::Label* label, juce::TextEditor&)
{
    // Only the field whose parameter opened the gesture may end it; the closing of another one is
    // ignored.
    if (typingGesture == nullptr || typingGesture != parameterOfValueLabel(label))
        return;
    typingGesture->endChangeGesture();
    // Frees the slot, without which no later field could open a gesture.
    typingGesture = nullptr;
}
