#pragma once

#include "tavrel_core/json/Variant.h"
#include "tavrel_core/runtime/Result.h"

namespace Tavrel
{
namespace JSON
{

/** An object with a JSON form: it writes itself into a variant tree and reads itself back. */
class Convertible
{
public:
    virtual void toJSON(Variant& out) const = 0;
    virtual Result fromJSON(Variant const& json) = 0;
    virtual ~Convertible() = default;
};

} // namespace JSON
} // namespace Tavrel
