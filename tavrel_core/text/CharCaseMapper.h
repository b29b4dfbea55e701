#pragma once

namespace Tavrel
{

/** The simple lower-case mapping under every case-insensitive comparison of names.

    A fixed table of 669 code points in Latin, Latin Extended, Greek, Cyrillic, Armenian,
    Georgian, Latin Extended Additional, Greek Extended, the circled letters and the full-width
    Latin capitals; every other code point maps to itself. There is no upper-case mapping. */
class CharCaseMapper
{
public:
    /** The lower-case code point of c, or c itself when the table has no entry for it. */
    static wchar_t toLowerCase(wchar_t c) noexcept;

    /** Number of code points that the table maps to another one. */
    static int getNumMappedCodePoints() noexcept;
};

} // namespace Tavrel
