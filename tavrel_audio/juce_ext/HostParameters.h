#pragma once

#include "tavrel_components/parameters/ParametricComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace Tavrel
{
namespace juce_ext
{

/** How the host parameters show and exchange program parameters. */
struct HostParameters
{
    /** The value y (in range units) as text: y with `numDecimals` decimals (the integer part,
        truncated, when `numDecimals` is 0 or less), a space and the unit. With a positive
        `maximumLength` that the full text exceeds, the number is cut to maximumLength - 1 - (unit
        length) characters and followed directly by the unit. */
    static juce::String valueToText(float y, int numDecimals, juce::String const& unit, int maximumLength);

    /** The host range of a continuous parameter: the descriptor's range and curve. */
    static juce::NormalisableRange<float> makeRange(Range<float> const& range);

    /** Index of a choice among `numChoices` labels for a normalised value: trunc(v * K), at most
        K - 1 (and never below 0). */
    static int choiceIndexFor(float value, int numChoices);

    /** The host parameter of one program parameter: a float parameter for a continuous
        descriptor, a choice for one with labels. `initialValue` is in range units for the float
        form and normalised for the choice form. */
    static std::unique_ptr<juce::RangedAudioParameter>
    create(String const& name, ParametricComponent::Parameter::Descriptor const& descriptor, float initialValue);
};

} // namespace juce_ext
} // namespace Tavrel
