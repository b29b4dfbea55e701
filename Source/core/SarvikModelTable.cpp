#include "Source/core/SarvikModelTable.h"

namespace Sarvik
{
namespace
{

struct Entry
{
    char const* name;
    Slot::Type::Value type;
    bool nonLinear;
};

constexpr Entry entries[ModelTable::count] = {
    { "King", Slot::Type::Stompbox, true },
    { "Comp", Slot::Type::Stompbox, true },
    { "Scream", Slot::Type::Stompbox, true },
    { "Rattus", Slot::Type::Stompbox, true },
    { "Brevanti Lumo Overdrive", Slot::Type::Amplifier, true },
    { "Dual Delay", Slot::Type::Effect, false },
    { "Reverb", Slot::Type::Effect, false },
    { "Chorus", Slot::Type::Effect, false },
};

} // namespace

char const* ModelTable::getName(int model) noexcept
{
    return isValid(model) ? entries[model].name : nullptr;
}

Slot::Type::Value ModelTable::getModuleType(int model) noexcept
{
    return isValid(model) ? entries[model].type : Slot::Type::Stompbox;
}

bool ModelTable::isNonLinear(int model) noexcept
{
    return isValid(model) && entries[model].nonLinear;
}

} // namespace Sarvik
