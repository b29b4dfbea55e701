/*
 * Builds the parameters a host sees from the program's parameter descriptors. Descriptor types
 * below 2 become float parameters whose host range and value text come from the other functions;
 * higher types become choice parameters, with the normalised start value first turned into a label
 * index. The text and range callbacks hold copies of what they need, so they do not depend on the
 * descriptor once the parameter exists. There is no shared state, and the functions can be called
 * in any order.
 */
#include "tavrel_audio/juce_ext/HostParameters.h"

#include "tavrel_components/parameters/Curves.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <limits>

namespace Tavrel
{
namespace juce_ext
{

juce::String HostParameters::valueToText(float y, int numDecimals, juce::String const& unit, int maximumLength)
{
    juce::String number;
    if (numDecimals > 0)
        number = juce::String(y, numDecimals, false);
    else
    {
        // Truncation toward zero; values beyond the integer range are shown at its limits.
        double const t = std::isfinite(y) ? std::trunc(static_cast<double>(y)) : 0.0;
        // 9.0e18 lies just inside the 64-bit limit of about 9.22e18, so the cast below stays
        // defined even for the largest finite float. NaN and infinities have already become 0.
        double const limited = std::fmax(std::fmin(t, 9.0e18), -9.0e18);
        number = juce::String(static_cast<juce::int64>(limited));
    }

    juce::String const full = number + " " + unit;
    if (maximumLength > 0 && full.length() > maximumLength)
    {
        // Example: "1234 Hz" has 7 characters; with a maximum of 6, count is 6 - 1 - 2 = 3 and the
        // result is "123Hz". The unit itself is not cut.
        int const count = maximumLength - 1 - unit.length();
        return (count > 0 ? number.substring(0, count) : juce::String()) + unit;
    }
    return full;
}

juce::NormalisableRange<float> HostParameters::makeRange(Range<float> const& range)
{
    Range<float> const captured = range;
    // The first two arguments are the start and end juce passes in; they are ignored in favour of
    // the captured range. The curve works on 0..1 and is scaled to range units afterwards.
    auto fromNormalised = [captured](float, float, float x) {
        return captured.min
               + (captured.max - captured.min)
                     * Math::Curves::applyCurve<float>(x, captured.scaleType, captured.curveParameter1,
                                                       captured.curveParameter2);
    };
    // Undoes the steps above in reverse order: first back to 0..1, then through the reverse curve.
    // The span is the divisor, so max must differ from min.
    auto toNormalised = [captured](float, float, float y) {
        return Math::Curves::applyReverseCurve<float>((y - captured.min) / (captured.max - captured.min),
                                                      captured.scaleType, captured.curveParameter1,
                                                      captured.curveParameter2);
    };
    return juce::NormalisableRange<float>(range.min, range.max, fromNormalised, toNormalised);
}

int HostParameters::choiceIndexFor(float value, int numChoices)
{
    // With 4 choices, 0.5 gives 2.0 and index 2, while 1.0 gives 4.0 and is held at index 3 below.
    float const scaled = value * static_cast<float>(numChoices);
    if (!(scaled > 0.0f)) // also NaN
        return 0;
    // Compared as float before the cast, so huge values and infinity never reach the conversion to
    // int, where they would be undefined.
    if (scaled >= static_cast<float>(numChoices))
        return numChoices - 1;
    int const t = static_cast<int>(scaled);
    return t >= numChoices ? numChoices - 1 : t;
}

std::unique_ptr<juce::RangedAudioParameter>
HostParameters::create(String const& name, ParametricComponent::Parameter::Descriptor const& descriptor,
                       float initialValue)
{
    // The name also serves as the host's parameter ID, so renaming a parameter changes the ID
    // under which hosts store its automation.
    juce::String const juceName = name.toJuceString();
    juce::ParameterID const id(juceName, 0);

    if (descriptor.type < 2)
    {
        ParametricComponent::Parameter::Descriptor const captured = descriptor;
        juce::String const unit = captured.unit.toJuceString();
        int const decimals = captured.numDecimals;
        auto text = [unit, decimals](float y, int maximumLength) {
            return valueToText(y, decimals, unit, maximumLength);
        };
        return std::make_unique<juce::AudioParameterFloat>(
            id, juceName, makeRange(descriptor.range), initialValue, juce::String(),
            juce::AudioProcessorParameter::genericParameter, text, nullptr);
    }

    juce::StringArray labels;
    for (auto const& label : descriptor.labels)
        labels.add(label.toJuceString());
    if (labels.isEmpty()) // a choice needs at least one entry
        labels.add(juceName);
    return std::make_unique<juce::AudioParameterChoice>(
        id, juceName, labels, choiceIndexFor(initialValue, labels.size()), descriptor.unit.toJuceString());
}

} // namespace juce_ext
} // namespace Tavrel
