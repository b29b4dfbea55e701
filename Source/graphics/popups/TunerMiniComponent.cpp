/*
 * Shows the tuner's note and pitch through two child components and paints nothing itself. Each
 * idle tick fetches the tuner's state and its smoothed reading, has TunerReadout turn them into a
 * name and a meter value, and hands these to the label and the meter. Sizes and positions are in
 * reference units; the resize helper places the children.
 */
#include "Source/graphics/popups/TunerMiniComponent.h"

#include "Source/SarvikAudioApplication.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/graphics/popups/TunerReadout.h"

TunerMiniComponent::TunerMiniComponent(SarvikAudioApplication& app)
    : AudioApplicationEditor(app, "TunerMiniView"),
      tuner(app.tuner),
      meter(SarvikLookAndFeelImpl::getThemePrimaryColour(), meterSteps, "TunerMiniMeter")
{
    juce::Colour const transparent(0x00000000);
    setVisible(false);
    setInterceptsMouseClicks(false, false);

    meter.setBackgroundColour(transparent);
    meter.setOutlineColour(transparent);
    // Integer arithmetic: 72 * 9 / 10 gives 64, the same width as the note label.
    meter.setSize(referenceWidth * 9 / 10, 12);

    noteLabel.setSize(64, 54);
    noteLabel.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFont());
    noteLabel.setJustificationType(juce::Justification::centred);
    noteLabel.setMinimumHorizontalScale(0.5f);
    noteLabel.setColour(juce::Label::backgroundColourId, SarvikLookAndFeelImpl::getThemeBackgroundColourBrighter());

    // The meter's place lies inside the label's box: it goes in front, or the label's opaque
    // background would hide it.
    addAndMakeVisible(noteLabel);
    addAndMakeVisible(meter);
    setReferenceSize(referenceWidth, referenceHeight);
}

TunerMiniComponent::~TunerMiniComponent() = default;

void TunerMiniComponent::showReading(Tavrel::GuitarTuner::State const& state, double smoothedReading)
{
    TunerReadout const readout = TunerReadout::of(state, smoothedReading);
    meter.setValue(readout.meterValue);
    noteLabel.setText(readout.note, juce::dontSendNotification);
}

void TunerMiniComponent::onIdle()
{
    Tavrel::GuitarTuner::State state;
    tuner.getCurrentState(state);
    showReading(state, tuner.getCurrentPitchSmoothed());
}

void TunerMiniComponent::onResize()
{
    auto* helper = getResizeHelper();
    if (helper == nullptr)
        return;
    // The centre is (36, 72), as 104 * 7 / 10 gives 72. The meter, 12 high, so spans 66 to 78,
    // inside the label's 25 to 79.
    helper->setCenter(meter, referenceWidth / 2, referenceHeight * 7 / 10);
    helper->setCenter(noteLabel, 36, 52);
    helper->resizeLabelFont(noteLabel, 27.0f);
}

void TunerMiniComponent::paint(juce::Graphics&) {}
