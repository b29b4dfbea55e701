/*
 * Lower-cases one code point by adding a signed delta read from a table. The readable rows are
 * expanded at compile time into four dense arrays, one for each stretch of code points that holds
 * capitals, so a lookup costs a few range tests and one array read. toLowerCase asks the four
 * arrays in turn and returns the input unchanged when none covers it. The arrays are constants, so
 * calls share no mutable state and need no set-up.
 */
#include "tavrel_core/text/CharCaseMapper.h"

#include <cstdint>

namespace Tavrel
{

namespace
{
/** A run of code points mapped by one delta: first, first + step, … up to last. */
struct CaseRow
{
    std::int32_t first;
    std::int32_t last;
    // Must be above zero, or the loop in build() would never get past `first`. A step of 2 suits
    // alphabets that alternate capital and small letters: {0x0139, 0x0147, 2, 1} maps 0x0139 to
    // 0x013A and leaves 0x013A itself without a delta.
    std::int32_t step;
    std::int32_t delta;
};

constexpr CaseRow single(std::int32_t c, std::int32_t delta)
{
    return {c, c, 1, delta};
}

// Row order does not follow code point order and need not, because build() scans all rows for each
// region. A capital whose small letter lies far away gets a negative delta: 0x0130 has 0x0069 -
// 0x0130 = -199, which leads to 0x0069.
constexpr CaseRow caseRows[] = {
    {0x0041, 0x005A, 1, 32},
    {0x00C0, 0x00D6, 1, 32},
    {0x00D8, 0x00DE, 1, 32},
    {0x0100, 0x012E, 2, 1},
    single(0x0130, 0x0069 - 0x0130),
    {0x0132, 0x0136, 2, 1},
    {0x0139, 0x0147, 2, 1},
    {0x014A, 0x0176, 2, 1},
    single(0x0178, 0x00FF - 0x0178),
    {0x0179, 0x017D, 2, 1},
    single(0x0181, 210),
    single(0x0182, 1),
    single(0x0184, 1),
    single(0x0187, 1),
    single(0x018B, 1),
    single(0x0191, 1),
    single(0x0198, 1),
    single(0x01A0, 1),
    single(0x01A2, 1),
    single(0x01A4, 1),
    single(0x01A7, 1),
    single(0x01AC, 1),
    single(0x01AF, 1),
    single(0x01B3, 1),
    single(0x01B5, 1),
    single(0x01B8, 1),
    single(0x01BC, 1),
    single(0x01C5, 1),
    single(0x01C8, 1),
    single(0x01F4, 1),
    single(0x0186, 206),
    single(0x018A, 205),
    {0x018E, 0x018F, 1, 202},
    single(0x0190, 203),
    single(0x0193, 205),
    single(0x0194, 207),
    single(0x0196, 211),
    single(0x0197, 209),
    single(0x019C, 211),
    single(0x019D, 213),
    single(0x019F, 214),
    single(0x01A9, 218),
    single(0x01AE, 218),
    {0x01B1, 0x01B2, 1, 217},
    single(0x01B7, 219),
    single(0x01C4, 2),
    single(0x01C7, 2),
    single(0x01CA, 2),
    single(0x01F1, 2),
    {0x01CB, 0x01DB, 2, 1},
    {0x01DE, 0x01EE, 2, 1},
    {0x01FA, 0x0216, 2, 1},
    single(0x0386, 38),
    {0x0388, 0x038A, 1, 37},
    single(0x038C, 64),
    {0x038E, 0x038F, 1, 63},
    {0x0391, 0x03A1, 1, 32},
    {0x03A3, 0x03AB, 1, 32},
    {0x03E2, 0x03EE, 2, 1},
    {0x0401, 0x040C, 1, 80},
    {0x040E, 0x040F, 1, 80},
    {0x0410, 0x042F, 1, 32},
    {0x0460, 0x0480, 2, 1},
    {0x0490, 0x04BE, 2, 1},
    single(0x04C1, 1),
    single(0x04C3, 1),
    single(0x04C7, 1),
    single(0x04CB, 1),
    {0x04D0, 0x04EA, 2, 1},
    {0x04EE, 0x04F4, 2, 1},
    single(0x04F8, 1),
    {0x0531, 0x0556, 1, 48},
    {0x10A0, 0x10C5, 1, 48},
    {0x1E00, 0x1E94, 2, 1},
    {0x1EA0, 0x1EF8, 2, 1},
    {0x1F08, 0x1F0F, 1, -8},
    {0x1F18, 0x1F1D, 1, -8},
    {0x1F28, 0x1F2F, 1, -8},
    {0x1F38, 0x1F3F, 1, -8},
    {0x1F48, 0x1F4D, 1, -8},
    {0x1F68, 0x1F6F, 1, -8},
    {0x1F88, 0x1F8F, 1, -8},
    {0x1F98, 0x1F9F, 1, -8},
    {0x1FA8, 0x1FAF, 1, -8},
    {0x1F59, 0x1F5F, 2, -8},
    {0x1FB8, 0x1FB9, 1, -8},
    {0x1FD8, 0x1FD9, 1, -8},
    {0x1FE8, 0x1FE9, 1, -8},
    {0x24B6, 0x24CF, 1, 26},
    {0xFF21, 0xFF3A, 1, 32},
};

/** Dense delta table over [Low, High], filled from the rows at compile time. */
template <std::int32_t Low, std::int32_t High>
struct CaseRegion
{
    // Zero means no mapping. 16 bits are enough because the row deltas run only from -199 to 219.
    std::int16_t delta[High - Low + 1];

    static constexpr CaseRegion build()
    {
        CaseRegion region{};
        // Code points outside [Low, High] are skipped here without an error, so a new row beyond
        // all four regions would have no effect on lookups. If two rows covered the same code
        // point, the later one would win.
        for (CaseRow const& row : caseRows)
            for (std::int32_t c = row.first; c <= row.last; c += row.step)
                if (c >= Low && c <= High)
                    region.delta[c - Low] = static_cast<std::int16_t>(row.delta);
        return region;
    }

    static constexpr int countMapped()
    {
        CaseRegion const region = build();
        int n = 0;
        for (std::int16_t d : region.delta)
            n += d != 0 ? 1 : 0;
        return n;
    }

    // True means only that c lies in this region, not that it has a lower-case form: with a zero
    // delta, `mapped` equals c. On false, `mapped` is left untouched.
    bool lookUp(std::int32_t c, std::int32_t& mapped) const noexcept
    {
        if (c < Low || c > High)
            return false;
        mapped = c + delta[c - Low];
        return true;
    }
};

constexpr auto latinToArmenian = CaseRegion<0x0041, 0x0556>::build();
constexpr auto georgian = CaseRegion<0x10A0, 0x10C5>::build();
constexpr auto latinAdditionalToCircled = CaseRegion<0x1E00, 0x24CF>::build();
constexpr auto fullWidth = CaseRegion<0xFF21, 0xFF3A>::build();

constexpr int mappedCount = CaseRegion<0x0041, 0x0556>::countMapped() + CaseRegion<0x10A0, 0x10C5>::countMapped()
                            + CaseRegion<0x1E00, 0x24CF>::countMapped() + CaseRegion<0xFF21, 0xFF3A>::countMapped();
// Catches a row that is lost, added or outside the regions, since each changes the count. A wrong
// but non-zero delta goes unnoticed. Update the number together with the rows.
static_assert(mappedCount == 669, "the lower-case table maps 669 code points");
} // namespace

wchar_t CharCaseMapper::toLowerCase(wchar_t c) noexcept
{
    auto const code = static_cast<std::int32_t>(c);
    std::int32_t mapped = code;
    // The regions do not overlap, so the first hit is final and the order affects only speed. For
    // 0x24B6 the first two refuse and the third adds 26, giving 0x24D0. A negative code is below
    // every Low and comes back as it was.
    if (latinToArmenian.lookUp(code, mapped) || georgian.lookUp(code, mapped)
        || latinAdditionalToCircled.lookUp(code, mapped) || fullWidth.lookUp(code, mapped))
        return static_cast<wchar_t>(mapped);
    return c;
}

int CharCaseMapper::getNumMappedCodePoints() noexcept
{
    return mappedCount;
}

} // namespace Tavrel
