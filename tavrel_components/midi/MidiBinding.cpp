/*
 * Translates between the ids of special binding targets, such as preset steps or tap tempo, and
 * their names, with one table serving both directions.
 */
#include "tavrel_components/midi/MidiBinding.h"

namespace Tavrel
{

namespace
{
// Order matters: an entry's position is its id's offset from firstSpecialParameterId, so "Tap
// Tempo" is that id plus 5.
char const* const specialNames[] = {"Preset - Next",     "Preset - Previous",  "Preset - User selected",
                                    "Tuner - Show/Hide", "Metronome - On/Off", "Tap Tempo"};
constexpr int specialCount = static_cast<int>(sizeof(specialNames) / sizeof(specialNames[0]));
static_assert(specialCount == MidiBinding::lastSpecialParameterId - MidiBinding::firstSpecialParameterId + 1,
              "one name per special target");
} // namespace

String MidiBinding::getName(int id)
{
    if (!isSpecialParameterId(id))
        return String::empty;
    return String(specialNames[id - firstSpecialParameterId]);
}

// Gives -1 for a null or unknown name.
int MidiBinding::getIndex(String const& name)
{
    if (name.isNull())
        return -1;
    for (int i = 0; i < specialCount; ++i)
    {
        if (name.equals(String(specialNames[i])))
            return firstSpecialParameterId + i;
    }
    return -1;
}

} // namespace Tavrel
