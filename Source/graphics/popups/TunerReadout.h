#pragma once

#include "models/utilities/GuitarTuner.h"

#include <juce_core/juce_core.h>

/** What the tuner's two views show for one poll of the tuner: the name of the note class (no
    octave) and the meter's value.

    Without a pitch (silence, noise, before the first analysis), or when the smoothed reading is
    not a finite number, no note shows and the meter rests at 0. A note class outside 0 to 11
    shows "Error". The names are made once, so a poll allocates nothing. */
struct TunerReadout
{
    juce::String const& note;
    float meterValue;

    static TunerReadout of(Tavrel::GuitarTuner::State const& state, double smoothedReading);

    /** "C" … "B" for the classes 0 to 11, "Error" for any other value. */
    static juce::String const& noteName(int noteClass);
};
