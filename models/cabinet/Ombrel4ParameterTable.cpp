/*
 * Holds the name, range and normalised default of each cabinet parameter, and maps a parameter
 * index to its peak section and role. Both lookups depend on the order of the index enum.
 */
#include "models/cabinet/Ombrel4ParameterTable.h"

namespace Tavrel
{

namespace
{

Range<float> linear(float minimum, float maximum)
{
    return Range<float>(minimum, maximum, ScaleType::Linear, 0.0f, 0.0f, true, true);
}

// Rows are found by position, so they must follow the enum order exactly. Defaults are normalised:
// 0.045 for a Q means 0.1 + 0.045 * 19.9, about 1.
const Ombrel4ParameterTable::Entry entries[Ombrel4ParameterTable::count] = {
    {"Status", linear(0, 1), 1.0f},
    {"X", linear(-1, 1), 0.5f},
    {"Y", linear(-1, 1), 0.5f},
    {"Z", linear(0, 1), 0.0f},
    {"W", linear(0, 1), 0.0f},
    {"Resonance", linear(0, 1), 0.0f},
    {"HPF", linear(10, 400), 0.0f},
    {"Peak 1 Status", linear(0, 1), 1.0f},
    {"Peak 1 Freq", linear(40, 4000), 0.5f},
    {"Peak 1 Gain", linear(-18, 18), 0.5f},
    {"Peak 1 Q", linear(0.1f, 20), 0.045f},
    {"Peak 2 Status", linear(0, 1), 1.0f},
    {"Peak 2 Freq", linear(1000, 10000), 0.5f},
    {"Peak 2 Gain", linear(-18, 18), 0.5f},
    {"Peak 2 Q", linear(0.1f, 20), 0.045f},
    {"Peak 3 Status", linear(0, 1), 1.0f},
    {"Peak 3 Freq", linear(4000, 22000), 0.5f},
    {"Peak 3 Gain", linear(-18, 18), 0.5f},
    {"Peak 3 Q", linear(0.1f, 20), 0.045f},
    {"LPF", linear(6000, 22050), 1.0f},
    {"Delay", Range<float>(0, 20, ScaleType::SlowStart, 9.0f, 0.0f, true, true), 0.0f},
    {"Phase", linear(0, 1), 0.0f},
    {"Level", linear(-18, 18), 0.5f},
    {"Panning", linear(0, 1), 0.5f},
    {"Late Reflections", linear(0, 1), 0.0f},
};

} // namespace

const Ombrel4ParameterTable::Entry& Ombrel4ParameterTable::get(int index) noexcept
{
    // An index out of range yields the first entry, Status, so the returned reference is always
    // valid.
    return entries[index >= 0 && index < count ? index : 0];
}

int Ombrel4ParameterTable::peakSectionOf(int index, int& role) noexcept
{
    role = -1;
    if (index < Peak1Status || index > Peak3Q)
        return -1;
    // Relies on four consecutive parameters per section in the same order. Peak2Gain is 13, so the
    // offset is 6, the role 2 and the section 1.
    int const offset = index - Peak1Status;
    role = offset % 4;
    return offset / 4;
}

} // namespace Tavrel
