/*
 * Draws one amplifier panel from pictures and ties its knobs, switches and lamp to module
 * parameters. Constant tables give each control its picture, parameter index and centre, and the
 * constructor, the layout code and the placement accessors all read the same tables. The
 * constructor makes the controls, binds them, then gives each knob a read-out. After that,
 * onResize puts everything in place for the current panel size, while onIdle refreshes the
 * read-outs whose knob value has changed. Table order matters because one index selects both the
 * control and its entry.
 */
#include "Source/graphics/modules/amplifiers/BrevantiLumoOverdriveComponent.h"

#include "Source/graphics/resources/BinaryResources.h"
#include "tavrel_components/parameters/ParameterBinder.h"
#include "tavrel_components/parameters/ParameterTextMapper.h"

namespace
{
using Panel = BrevantiLumoOverdriveComponent;

constexpr int knobFrames = 129;

// Knobs in member order: picture, module parameter, centre, read-out centre, read-out range.
Panel::KnobPlacement const knobTable[Panel::numKnobs] = {
    {{"KnobL1.png", 4, 439, 589}, 436, 637, 0.0, 10.0},    // Drive
    {{"KnobL1.png", 5, 514, 589}, 510, 637, 0.0, 10.0},    // Overdrive
    {{"KnobL2.png", 7, 587, 589}, 583, 637, 0.0, 10.0},    // Bass
    {{"KnobL2.png", 8, 662, 589}, 658, 637, 0.0, 10.0},    // Middle
    {{"KnobC1.png", 9, 731, 589}, 732, 637, 0.0, 10.0},    // Treble
    {{"KnobC1.png", 10, 806, 589}, 806, 637, 0.0, 10.0},   // Volume1
    {{"KnobR1.png", 11, 880, 589}, 880, 637, 0.0, 10.0},   // Volume2
    {{"KnobR1.png", 12, 954, 589}, 955, 637, 0.0, 10.0},   // Depth
    {{"KnobR2.png", 13, 1034, 589}, 1028, 637, -5.0, 5.0}, // Feedback
    {{"KnobR2.png", 14, 1108, 589}, 1102, 637, 0.0, 10.0}, // Presence
};

// Switches in member order: Channel, Brite, Boost, Extra Boost.
Panel::Placement const switchTable[Panel::numSwitches] = {
    {"ButtonBig.png", 1, 1232, 590},
    {"ButtonSmall.png", 2, 363, 564},
    {"ButtonSmall.png", 3, 363, 610},
    {"ButtonBig.png", 6, 1173, 590},
};

// Parameter 0 belongs to the lamp; with the switches on 1, 2, 3 and 6 and the knobs on 4, 5 and 7
// to 14, each index from 0 to 14 is bound exactly once.
Panel::Placement const lampEntry{"IndicatorStatus.png", 0, 1298, 587};

juce::Image amplifierImage(char const* name)
{
    return BinaryResources::getImage(name, Sarvik::Model::BrevantiLumoOverdrive);
}
} // namespace

// The index is not checked, so the caller must pass 0 to numKnobs - 1. The reference points into a
// constant table and does not dangle when a panel is destroyed.
Panel::KnobPlacement const& BrevantiLumoOverdriveComponent::knobPlacement(int knob)
{
    return knobTable[knob];
}

Panel::Placement const& BrevantiLumoOverdriveComponent::switchPlacement(int toggle)
{
    return switchTable[toggle];
}

Panel::Placement const& BrevantiLumoOverdriveComponent::lampPlacement()
{
    return lampEntry;
}

BrevantiLumoOverdriveComponent::BrevantiLumoOverdriveComponent(Tavrel::juce_ext::AudioApplicationEditor* editor)
    : SarvikModuleEditor(editor, numParameters, &Tavrel::Singleton<Tavrel::FalseParameterBinder>::getInstance()),
      background(amplifierImage("Background.png"))
{
    for (int i = 0; i < numKnobs; ++i)
        knobs[static_cast<size_t>(i)] = std::make_unique<FilmStripKnob>(amplifierImage(knobTable[i].control.image),
                                                                        knobFrames, false, juce::String());
    for (int i = 0; i < numSwitches; ++i)
        switches[static_cast<size_t>(i)] =
            std::make_unique<FilmStripToggleButton>(amplifierImage(switchTable[i].image), false, juce::String());
    lamp = std::make_unique<FilmStripToggleButton>(amplifierImage(lampEntry.image), false, juce::String());
    for (auto& readout : readouts)
        readout = std::make_unique<KnobListeningValueLabel>(nullptr);
    // NaN compares unequal to every number, so the first onIdle pass treats each knob as moved and
    // fills its read-out, even for a knob resting at 0.
    readoutValues.fill(std::numeric_limits<double>::quiet_NaN());

    // The lamp is built from a toggle button but only displays: it is disabled and lets clicks
    // through, while its binding to a parameter stays like that of the other controls.
    lamp->setEnabled(false);
    lamp->setInterceptsMouseClicks(false, false);

    addControlAndBind(lamp.get(), lampEntry.parameter, true, true);
    for (int i = 0; i < numKnobs; ++i)
        addControlAndBind(knobs[static_cast<size_t>(i)].get(), knobTable[i].control.parameter, true, true);
    for (int i = 0; i < numSwitches; ++i)
        addControlAndBind(switches[static_cast<size_t>(i)].get(), switchTable[i].parameter, true, true);

    for (int i = 0; i < numKnobs; ++i)
    {
        // The read-out range comes from the table, so Feedback runs from -5 to 5 with 0 at its
        // linear midpoint, while the other knobs run from 0 to 10.
        Tavrel::ParameterTextToValueMapper<double> const mapper(knobTable[i].minimum, knobTable[i].maximum,
                                                                Tavrel::ScaleType::Linear, 1, "");
        knobs[static_cast<size_t>(i)]->attachValueLabel(readouts[static_cast<size_t>(i)].get(), mapper);
    }

    // onResize dereferences every control without a check once a resize helper exists, so all of
    // them are created before sizing is set up.
    setResizable(referenceWidth, referenceHeight);
}

BrevantiLumoOverdriveComponent::~BrevantiLumoOverdriveComponent()
{
    // The read-outs go first (they stop listening to their knobs), then the lamp, the switches and
    // the knobs; the base never deletes the controls it binds.
    for (auto& readout : readouts)
        readout.reset();
    lamp.reset();
    for (auto& toggle : switches)
        toggle.reset();
    for (auto& knob : knobs)
        knob.reset();
}

void BrevantiLumoOverdriveComponent::paint(juce::Graphics& g)
{
    // The picture is stretched to the panel without keeping its proportions; if it failed to load,
    // nothing is drawn here.
    if (background.isValid())
        g.drawImage(background, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit, false);
}

void BrevantiLumoOverdriveComponent::onIdle()
{
    // Only a knob that moved since the last tick gets its text again (a user's change has already
    // reached its read-out through the knob's notification).
    for (size_t i = 0; i < readouts.size(); ++i)
    {
        double const value = knobs[i]->getValue();
        if (value != readoutValues[i] && !readouts[i]->isBeingEdited())
        {
            // The value is remembered only when the text is refreshed. While a read-out is being
            // edited both steps are skipped, so the difference remains and a tick after editing
            // ends catches up.
            readouts[i]->synchronizeValue();
            readoutValues[i] = value;
        }
    }
}

void BrevantiLumoOverdriveComponent::placeDrawn(juce::Component& component, int centreX, int centreY)
{
    // setCenter registers the control and sizes it with the panel; the transform then scales it
    // about its origin, so the untransformed centre sits at the wanted centre divided by the factor.
    auto* helper = getResizeHelper();
    helper->setCenter(component, centreX, centreY);
    double const r = helper->getRatio();
    auto const bounds = component.getBounds();
    // With a ratio of 1 and a drawnAt of 0.5, for example, a wanted centre of 1232 gives 2464
    // here; a component 100 wide then gets its left edge at 2414, and the transform brings its
    // centre back to 1232.
    double const cx = centreX * r / drawnAt;
    double const cy = centreY * r / drawnAt;
    component.setTransform(juce::AffineTransform::scale(drawnAt));
    component.setTopLeftPosition(juce::roundToInt(cx - bounds.getWidth() / 2.0),
                                 juce::roundToInt(cy - bounds.getHeight() / 2.0));
}

void BrevantiLumoOverdriveComponent::onResize()
{
    auto* helper = getResizeHelper();
    if (helper == nullptr)
        return;
    placeDrawn(*switches[brite], switchTable[brite].centreX, switchTable[brite].centreY);
    placeDrawn(*switches[boost], switchTable[boost].centreX, switchTable[boost].centreY);
    for (int i = 0; i < numKnobs; ++i)
        placeDrawn(*knobs[static_cast<size_t>(i)], knobTable[i].control.centreX, knobTable[i].control.centreY);
    placeDrawn(*switches[extraBoost], switchTable[extraBoost].centreX, switchTable[extraBoost].centreY);
    placeDrawn(*switches[channel], switchTable[channel].centreX, switchTable[channel].centreY);
    placeDrawn(*lamp, lampEntry.centreX, lampEntry.centreY);
    // Read-outs bypass placeDrawn and so get no drawnAt transform. They have their own centres:
    // Drive's knob sits at (439, 589) and its read-out at (436, 637), 48 reference units lower.
    for (int i = 0; i < numKnobs; ++i)
        helper->setCenterPreservingSize(*readouts[static_cast<size_t>(i)], knobTable[i].readoutX,
                                        knobTable[i].readoutY);
}
