/*
 * Turns slot numbers into names and kinds, and recognises names by comparing them with the same
 * table, so both directions agree.
 */
#include "Source/core/SarvikSlot.h"

#include <cstring>

namespace Sarvik
{

char const* Slot::getName(int slot) noexcept
{
    // Indexed by slot number, so the order must follow the enum: 8 gives "Amplifier", 9 gives
    // "Cabinet".
    static char const* const names[count] = {"Stompbox 1", "Stompbox 2", "Stompbox 3", "Stompbox 4", "Stompbox 5",
                                             "Stompbox 6", "Stompbox 7", "Stompbox 8", "Amplifier",  "Cabinet",
                                             "Effect 1",   "Effect 2",   "Effect 3",   "Effect 4",   "Effect 5",
                                             "Effect 6",   "Effect 7",   "Effect 8"};
    return isValid(slot) ? names[slot] : nullptr;
}

bool Slot::isNameValid(char const* text) noexcept
{
    if (text == nullptr)
        return false;
    for (int slot = 0; slot < count; ++slot)
        if (std::strcmp(text, getName(slot)) == 0)
            return true;
    return false;
}

Slot::Type::Value Slot::getType(int slot) noexcept
{
    if (slot == Amplifier)
        return Type::Amplifier;
    if (slot == Cabinet)
        return Type::Cabinet;
    if (slot >= Effect1 && slot <= Effect8)
        return Type::Effect;
    // Reached by 0 to 7 and by numbers outside the range, such as -1 or 18.
    return Type::Stompbox;
}

} // namespace Sarvik
