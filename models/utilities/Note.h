#pragma once

#include "tavrel_core/text/String.h"

namespace Tavrel
{

/** The 88 notes of the tuner's table and the twelve note classes.

    Note index i is the i-th semitone above the table's lowest note, an A. With the tuner's default
    calibration (A4 = 440 Hz) index 0 is A-1 (13.75 Hz), index 60 is A4 and index 87 is C7. */
struct Note
{
    /** A note index, 0 to 87. */
    using Value = int;

    static constexpr int numNotes = 88;

    /** The 88 names, built on first use: letter, octave number, then "#" for a sharp ("A-1", "A-1#",
        "B-1", "C0", "C0#", ... "A4", ... "C7"). The octave number rises at every C. */
    static String const* getNames();

    struct Class
    {
        enum Value : int
        {
            C = 0,
            CSharp = 1,
            D = 2,
            DSharp = 3,
            E = 4,
            F = 5,
            FSharp = 6,
            G = 7,
            GSharp = 8,
            A = 9,
            ASharp = 10,
            B = 11
        };

        /** "C", "C#", ... "B"; "Error" for any other value. */
        static String toString(Value value);

        /** (v + 9) mod 12 for a note index 0 to 87 (index 0 is an A); C for any other value. */
        static Value fromNote(Note::Value v);
    };
};

} // namespace Tavrel
