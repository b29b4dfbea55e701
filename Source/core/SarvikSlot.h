#pragma once

namespace Sarvik
{

/** The 18 places of the rig. */
struct Slot
{
    enum Value : int
    {
        Stompbox1 = 0,
        Stompbox2,
        Stompbox3,
        Stompbox4,
        Stompbox5,
        Stompbox6,
        Stompbox7,
        Stompbox8,
        Amplifier = 8,
        Cabinet = 9,
        Effect1 = 10,
        Effect2,
        Effect3,
        Effect4,
        Effect5,
        Effect6,
        Effect7,
        Effect8,
        count = 18
    };

    /** The kind of module a slot takes. */
    struct Type
    {
        enum Value : int
        {
            Stompbox = 0,
            Amplifier = 1,
            Cabinet = 2,
            Effect = 3
        };
    };

    /** "Stompbox 1" … "Stompbox 8", "Amplifier", "Cabinet", "Effect 1" … "Effect 8"; null outside 0 … 17. */
    static char const* getName(int slot) noexcept;
    /** The kind of a slot; the stomp-box kind for a value outside 0 … 17. */
    static Type::Value getType(int slot) noexcept;
    static bool isValid(int slot) noexcept { return slot >= 0 && slot < count; }
    /** Whether the text is one of the 18 slot names exactly (case-sensitive). */
    static bool isNameValid(char const* text) noexcept;
};

} // namespace Sarvik
