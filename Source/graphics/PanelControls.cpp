/*
 * Prepares panel controls for MIDI learn, reads host values for drawing and places controls drawn
 * at a scale. The functions keep no state between calls.
 */
#include "Source/graphics/PanelControls.h"

#include "tavrel_components/midi/MidiBinding.h"

#include <cmath>

namespace PanelControls
{
void setUpMidiLearn(MidiConfigurableControl& control, MidiLearnListener* listener, int parameterIndex)
{
    MidiLearnRequest::Data data;
    data.parameterIndex = parameterIndex;
    data.min = 0.0f;
    data.max = 1.0f;
    data.tap = false;
    control.setMidiLearn(listener, data, nullptr);
}

float drawableHostValue(juce::Array<juce::AudioProcessorParameter*> const& parameters, int index)
{
    if (index < 0 || index >= parameters.size())
        return 0.0f;
    // The finite check comes first because limiting a NaN would pass it on to the drawing code.
    float const value = parameters[index]->getValue();
    return std::isfinite(value) ? juce::jlimit(0.0f, 1.0f, value) : 0.0f;
}

void placeScaled(Tavrel::juce_ext::ComponentResizeHelper* helper, juce::Component& component, float drawnAt,
                 int centreX, int centreY)
{
    if (helper == nullptr)
        return;
    helper->associateComponent(component);
    auto const* reference = helper->getDimensions(component);
    if (reference == nullptr)
        return;
    // At ratio 0.5 and drawnAt 0.8, a centre of 800 gives cx = 500. A width of 100 becomes 50, so
    // x runs from 475 to 525 and the transform draws it from 380 to 420, centred on 400. drawnAt
    // must not be 0.
    double const r = helper->getRatio();
    int const width = juce::roundToInt(reference->width * r);
    int const height = juce::roundToInt(reference->height * r);
    // The transform scales about the component's origin, so the untransformed centre sits at the
    // wanted centre divided by the factor.
    double const cx = centreX * r / drawnAt;
    double const cy = centreY * r / drawnAt;
    component.setTransform(juce::AffineTransform::scale(drawnAt));
    component.setBounds(juce::roundToInt(cx - width / 2.0), juce::roundToInt(cy - height / 2.0), width, height);
}
} // namespace PanelControls
