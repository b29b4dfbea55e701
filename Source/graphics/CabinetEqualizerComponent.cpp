/*
 * Builds and runs the panel that edits one cabinet's three peak bands. The constructor binds each
 * control to its host parameter, links knobs to read-outs and registers the controls for MIDI
 * learn. From then on the idle tick carries host values back to the controls, silently, so that a
 * read-back is not taken for a user's edit. Knobs and read-outs share one index, kind times three
 * plus band: frequencies come first, then gains, then Qs. The parameter lookup, the read-out
 * ranges and the layout all rely on that order.
 */
#include "Source/graphics/CabinetEqualizerComponent.h"

#include "Source/graphics/PanelControls.h"
#include "Source/graphics/resources/BinaryResources.h"

#include <cmath>
#include <utility>

namespace
{
using Parameter = SarvikAudioApplication::Parameter;

constexpr int knobFrames = 129;
constexpr float buttonIconScale = 0.75f;
constexpr int buttonSize = 32;
constexpr int labelWidth = 78;
constexpr int labelHeight = 32;
constexpr float smallKnobScale = 0.3f;
constexpr float gainKnobScale = 0.4f;
// The horizontal middle, 282 units; the three bands are laid out about 102, 282 and 462.
constexpr int half = CabinetEqualizerComponent::referenceWidth / 2;

struct BandLayout
{
    int frequencyX, gainX, qX, powerX;
};
constexpr std::array<BandLayout, 3> layout{{{half - 220, half - 180, half - 140, half - 240},
                                            {half - 40, half, half + 40, half - 60},
                                            {half + 140, half + 180, half + 220, half + 120}}};
constexpr int frequencyAndQY = 70;
constexpr int gainY = 120;
constexpr int powerY = 174;
constexpr int upperLabelY = 24;
constexpr int lowerLabelY = 174;

using PanelControls::setUpMidiLearn;
} // namespace

// Members are initialised in the order the class declares them, so cabinetNumber is set last and
// the array initialisers must not use it. The application is kept as a plain pointer and must
// outlive the panel.
CabinetEqualizerComponent::CabinetEqualizerComponent(SarvikAudioApplication& app, int number, juce::String const& name)
    : AudioApplicationEditor(app, name),
      application(&app),
      bandPowerButtons(PanelControls::makeArray<FilmStripIconButton, numBands>([] {
          return FilmStripIconButton(BinaryResources::getImage("ButtonPower.png"), buttonIconScale, false, {});
      })),
      bandKnobs(PanelControls::makeArray<FilmStripKnob, numKnobs>(
          [] { return FilmStripKnob(BinaryResources::getImage("KnobDefault.png"), knobFrames, false, {}); })),
      bandValueLabels(
          PanelControls::makeArray<KnobListeningValueLabel, numKnobs>([] { return KnobListeningValueLabel(nullptr); })),
      cabinetNumber(number)
{
    setInterceptsMouseClicks(false, true);

    for (auto& button : bandPowerButtons)
        button.setClickingTogglesState(true);
    for (int band = 0; band < numBands; ++band)
        addMakeVisibleAndBind(getBandPowerButton(band), bandParameter(cabinetNumber, band), -1);
    // A knob's reference size is one frame of its strip.
    for (int knob = 0; knob < numKnobs; ++knob)
    {
        FilmStripKnob& k = getBandKnob(knob);
        k.setSize(k.getFrameWidth(), k.getFrameHeight());
        addMakeVisibleAndBind(k, knobParameter(cabinetNumber, knob), -1);
    }

    for (auto& label : bandValueLabels)
    {
        // Added hidden, then marked as always visible before it is shown.
        addChildComponent(label);
        label.alwaysVisible = true;
        label.setVisible(true);
    }
    for (auto& button : bandPowerButtons)
        button.setSize(buttonSize, buttonSize);
    for (auto& label : bandValueLabels)
        label.setSize(labelWidth, labelHeight);

    // The labels were built without a knob; each gets its knob here, along with the mapper that
    // gives its range, decimals and unit.
    for (int knob = 0; knob < numKnobs; ++knob)
        getBandKnob(knob).attachValueLabel(&getBandValueLabel(knob), mapperOfKnob(knob));

    MidiLearnListener* const listener = application;
    for (int band = 0; band < numBands; ++band)
        setUpMidiLearn(getBandPowerButton(band), listener, bandParameter(cabinetNumber, band));
    for (int knob = 0; knob < numKnobs; ++knob)
        setUpMidiLearn(getBandKnob(knob), listener, knobParameter(cabinetNumber, knob));

    setReferenceSize(referenceWidth, referenceHeight);
}

// Only the lowest band reads in Hz, the other two in KHz. Any index outside 0 to 5 falls through
// to the Q range.
Tavrel::ParameterTextToValueMapper<double> CabinetEqualizerComponent::mapperOfKnob(int knob)
{
    using Mapper = Tavrel::ParameterTextToValueMapper<double>;
    switch (knob)
    {
        case 0:
            return Mapper(40.0, 4000.0, Tavrel::ScaleType::Linear, 0, "Hz");
        case 1:
            return Mapper(1.0, 10.0, Tavrel::ScaleType::Linear, 1, "KHz");
        case 2:
            return Mapper(4.0, 22.0, Tavrel::ScaleType::Linear, 1, "KHz");
        case 3:
        case 4:
        case 5:
            // The range is symmetric, so 0 dB lies at its middle.
            return Mapper(-18.0, 18.0, Tavrel::ScaleType::Linear, 1, "dB");
        default:
            return Mapper(static_cast<double>(0.1f), 20.0, Tavrel::ScaleType::Linear, 1, "Q");
    }
}

int CabinetEqualizerComponent::knobParameter(int number, int knob)
{
    // Relies on the nine knob parameters being consecutive in the enumeration: cabinet 1, knob 4
    // gives 956 + 4 = 960, the gain of band 2. The index is not checked, so a knob above 8 would
    // name a parameter of something else.
    return (number == 1 ? Parameter::Cab1PeakFreq1 : Parameter::Cab2PeakFreq1) + knob;
}

int CabinetEqualizerComponent::bandParameter(int number, int band)
{
    // The three switches are consecutive too: cabinet 2, band 2 (the third) gives 978 + 2 = 980.
    return (number == 1 ? Parameter::Cab1PeakStatus1 : Parameter::Cab2PeakStatus1) + band;
}

void CabinetEqualizerComponent::paint(juce::Graphics& g)
{
    g.setColour(juce::Colours::grey.darker(4.0f).withAlpha(0.85f));
    // The corner radius is in pixels of the component and does not follow the page scale.
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 6.0f);
}

float CabinetEqualizerComponent::hostValue(int index) const
{
    return PanelControls::drawableHostValue(application->getParameters(), index);
}

void CabinetEqualizerComponent::onIdle()
{
    for (int band = 0; band < numBands; ++band)
    {
        // A missing parameter reads as 0, so its band shows as off.
        bool const on = hostValue(bandParameter(cabinetNumber, band)) >= 0.5f;
        float const alpha = on ? 1.0f : offAlpha;
        getBandPowerButton(band).setToggleState(on, juce::dontSendNotification);
        // Steps through the band's frequency, gain and Q: band 1 visits knobs 1, 4 and 7.
        for (int knob = band; knob < numKnobs; knob += numBands)
        {
            FilmStripKnob& k = getBandKnob(knob);
            k.setValue(hostValue(knobParameter(cabinetNumber, knob)), juce::dontSendNotification);
            // The knob was just set without notifying its listeners, so the read-out has to be
            // told to catch up.
            getBandValueLabel(knob).synchronizeValue();
            k.setAlpha(alpha);
            getBandValueLabel(knob).setAlpha(alpha);
        }
    }
}

void CabinetEqualizerComponent::placeScaled(juce::Component& component, float drawnAt, int centreX, int centreY)
{
    PanelControls::placeScaled(getResizeHelper(), component, drawnAt, centreX, centreY);
}

void CabinetEqualizerComponent::onResize()
{
    ResizeHelper* const helper = getResizeHelper();
    // Without a helper there is no scale to place by, so the children stay where they are.
    if (helper == nullptr)
        return;
    for (int band = 0; band < numBands; ++band)
    {
        // For band 1 the frequency knob sits at (242, 70), the gain knob at (282, 120), the Q knob
        // at (322, 70) and the switch at (222, 174). Frequency and Q read-outs go above their
        // knobs, the gain read-out below.
        BandLayout const& at = layout[static_cast<size_t>(band)];
        placeScaled(getBandKnob(band), smallKnobScale, at.frequencyX, frequencyAndQY);
        placeScaled(getBandKnob(band + 3), gainKnobScale, at.gainX, gainY);
        placeScaled(getBandKnob(band + 6), smallKnobScale, at.qX, frequencyAndQY);
        helper->setCenter(getBandPowerButton(band), at.powerX, powerY);
        helper->setCenter(getBandValueLabel(band), at.frequencyX, upperLabelY);
        helper->setCenter(getBandValueLabel(band + 3), at.gainX, lowerLabelY);
        helper->setCenter(getBandValueLabel(band + 6), at.qX, upperLabelY);
    }
}
