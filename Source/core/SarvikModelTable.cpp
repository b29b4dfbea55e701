/*
 * Expands `SARVIK_MODEL_TABLE` into a constant array indexed by model value, and answers lookups
 * from it with a fallback for values outside the table.
 */
#include "Source/core/SarvikModelTable.h"

namespace Sarvik
{
namespace
{

struct Row
{
    char const* name;
    char const* description;
    char const* tags;
    char const* since;
    Slot::Type::Value type;
    bool nonLinear;
};

// Braces fill Row by position, so the order here must match Row's fields. The builder column is
// dropped, which keeps the factory out of this table.
#define SARVIK_MODEL_ROW(id, name, description, tags, since, type, nonLinear, builder)                                 \
    {name, description, tags, since, Slot::Type::type, nonLinear},
constexpr Row rows[ModelTable::count] = {SARVIK_MODEL_TABLE(SARVIK_MODEL_ROW)};
#undef SARVIK_MODEL_ROW

} // namespace

char const* ModelTable::getName(int model) noexcept
{
    return isValid(model) ? rows[model].name : nullptr;
}

char const* ModelTable::getDescription(int model) noexcept
{
    return isValid(model) ? rows[model].description : nullptr;
}

char const* ModelTable::getTagText(int model) noexcept
{
    return isValid(model) ? rows[model].tags : nullptr;
}

char const* ModelTable::getSinceVersion(int model) noexcept
{
    return isValid(model) ? rows[model].since : nullptr;
}

Slot::Type::Value ModelTable::getModuleType(int model) noexcept
{
    return isValid(model) ? rows[model].type : Slot::Type::Stompbox;
}

bool ModelTable::isNonLinear(int model) noexcept
{
    // The && stops before the array is indexed for values such as -1 or 8.
    return isValid(model) && rows[model].nonLinear;
}

} // namespace Sarvik
