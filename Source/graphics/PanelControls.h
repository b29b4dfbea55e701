#pragma once

#include "tavrel_audio/juce_ext/ComponentResizeHelper.h"
#include "tavrel_gui_basics/midi_aware/ConfigurableControl.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstddef>
#include <utility>

class MidiLearnListener;

/** What the rig's panels (the cabinet page, its equalizers, the graphic equalizer, the footer)
    do alike with their controls: make them in fixed-size arrays, bind them to MIDI learn, read a
    host value for drawing and place a control drawn at a scale. Message thread only. */
namespace PanelControls
{
namespace detail
{
template <class T, class Make, std::size_t... I>
std::array<T, sizeof...(I)> makeArray(Make const& make, std::index_sequence<I...>)
{
    return {{((void)I, make())...}};
}
} // namespace detail

/** N controls, each made by `make()` (called N times, in order). */
template <class T, std::size_t N, class Make>
std::array<T, N> makeArray(Make const& make)
{
    return detail::makeArray<T>(make, std::make_index_sequence<N>());
}

/** The control learns the host parameter over its whole range (0 to 1, no tap), reporting to
    `listener`. */
void setUpMidiLearn(MidiConfigurableControl& control, MidiLearnListener* listener, int parameterIndex);

/** The host parameter's value as drawn: limited to [0, 1]; 0 when it is not finite or the index
    names no parameter. */
float drawableHostValue(juce::Array<juce::AudioProcessorParameter*> const& parameters, int index);

/** Places a control drawn at `drawnAt` of its reference size (a transform scales it) with its
    centre at the reference point, at the helper's ratio; registers it with the helper first.
    Nothing without a helper. */
void placeScaled(Tavrel::juce_ext::ComponentResizeHelper* helper, juce::Component& component, float drawnAt,
                 int centreX, int centreY);
} // namespace PanelControls
