/*
 * Turns one poll of the tuner into the text and number a view shows. The names sit in a static
 * table built on first use, so a readout can refer to its note instead of copying it.
 */
#include "Source/graphics/popups/TunerReadout.h"

#include <array>
#include <cmath>

namespace
{
constexpr int numClasses = 12;

/** The twelve class names and "Error" as the tuner names them, turned into text once. */
std::array<juce::String, numClasses + 1> const& names()
{
    static std::array<juce::String, numClasses + 1> const table = [] {
        std::array<juce::String, numClasses + 1> t;
        for (int c = 0; c <= numClasses; ++c)
            t[static_cast<std::size_t>(c)] =
                Tavrel::Note::Class::toString(static_cast<Tavrel::Note::Class::Value>(c)).toJuceString();
        return t;
    }();
    return table;
}

// Static because TunerReadout::note is a reference: a local string would be gone once of()
// returned.
juce::String const& noNote()
{
    static juce::String const empty;
    return empty;
}
} // namespace

juce::String const& TunerReadout::noteName(int noteClass)
{
    bool const known = noteClass >= 0 && noteClass < numClasses;
    // Slot 12 holds the error name, so -1 and 12 both end there.
    return names()[static_cast<std::size_t>(known ? noteClass : numClasses)];
}

TunerReadout TunerReadout::of(Tavrel::GuitarTuner::State const& state, double smoothedReading)
{
    if (!state.hasPitch || !std::isfinite(smoothedReading))
        return {noNote(), 0.0f};
    return {noteName(state.noteClass), static_cast<float>(smoothedReading)};
}
