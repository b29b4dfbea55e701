/*
 * Turns note indices and classes into text. Names and classes share one table of twelve, and a
 * shift of 9 puts index 0 on A.
 */
#include "models/utilities/Note.h"

#include <string>

namespace Tavrel
{

namespace
{
char const* const classNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
}

String const* Note::getNames()
{
    struct Names
    {
        Names()
        {
            for (int i = 0; i < numNotes; ++i)
            {
                int const noteClass = (i + 9) % 12;
                int const octave = (i + 9) / 12 - 1;
                char const* const className = classNames[noteClass];
                // The octave goes between the letter and the sharp: index 1 gives class 10 and
                // octave -1, hence "A-1#".
                std::string text(1, className[0]);
                text += std::to_string(octave);
                if (className[1] == '#')
                    text += '#';
                names[i] = String(text.c_str());
            }
        }
        String names[numNotes];
    };
    static Names const table;
    return table.names;
}

String Note::Class::toString(Value value)
{
    // A negative value wraps to a large unsigned one, so one comparison rejects both ends.
    auto const index = static_cast<unsigned>(value);
    return index < 12u ? String(classNames[index]) : String("Error");
}

Note::Class::Value Note::Class::fromNote(Note::Value v)
{
    if (static_cast<unsigned>(v) < static_cast<unsigned>(numNotes))
        return static_cast<Value>((v + 9) % 12);
    return C;
}

} // namespace Tavrel
