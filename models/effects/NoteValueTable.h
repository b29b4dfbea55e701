#pragma once

namespace Tavrel
{

/** The note values of tempo-synchronised effects, as fractions of a whole note: triplet,
    straight and dotted of each value from a thirty-second to a double whole note, so not
    monotonic in length (1/24 is shorter than 3/64). At tempo b an entry lasts
    60000 / b × 4 × fraction milliseconds. */
struct NoteValueTable
{
    static constexpr int size = 21;

    static constexpr float fractions[size] = {
        1.0f / 48.0f, 1.0f / 32.0f, 3.0f / 64.0f, 1.0f / 24.0f, 1.0f / 16.0f, 3.0f / 32.0f, 1.0f / 12.0f,
        1.0f / 8.0f,  3.0f / 16.0f, 1.0f / 6.0f,  1.0f / 4.0f,  3.0f / 8.0f,  1.0f / 3.0f,  1.0f / 2.0f,
        3.0f / 4.0f,  2.0f / 3.0f,  1.0f,         3.0f / 2.0f,  4.0f / 3.0f,  2.0f,         3.0f};

    /** The entry a normalised value selects: trunc(21 × v) in single precision, with 21 (v = 1)
        taken as 20. Only v = 1 reaches the top in normal use; values outside 0..1 (nothing clamps
        a normalised value) and NaN are kept inside the table. */
    static int index(float normalised) noexcept
    {
        float const scaled = normalised * static_cast<float>(size);
        if (!(scaled >= 0.0f))
            return 0;
        if (scaled >= static_cast<float>(size))
            return size - 1;
        return static_cast<int>(scaled);
    }
};

} // namespace Tavrel
