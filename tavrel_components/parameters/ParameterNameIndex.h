#pragma once

#include "tavrel_components/parameters/ParametricComponent.h"
#include "tavrel_core/containers/Array.h"

namespace Tavrel
{

/** Finds parameters of a component by name in constant time, with the store's rule: the first
    parameter (lowest index) whose name equals the looked-up name exactly; null names match
    nothing.

    The index refers to the component's names without copying them: it stays valid while that
    component lives and no parameter is registered into it. Copies of a component share its names
    and order, so an index built from a prototype also answers for every copy of it.

    Open addressing over a power-of-two table of parameter indices; one allocation. */
class ParameterNameIndex
{
public:
    explicit ParameterNameIndex(ParametricComponent const& source) : component(source), slots(0)
    {
        int const count = source.getNumParameters();
        int size = 4;
        while (size < 2 * count)
            size *= 2;
        mask = size - 1;
        slots.ensureCapacity(size);
        for (int i = 0; i < size; ++i)
            slots.add(-1);

        for (int i = 0; i < count; ++i)
        {
            String const& name = source.getParameterName(i);
            if (name.isNull())
                continue;
            int slot = startSlot(name);
            for (;;)
            {
                int const held = slots[slot];
                if (held < 0)
                {
                    slots[slot] = i;
                    break;
                }
                if (source.getParameterName(held).equals(name))
                    break; // an earlier parameter of that name keeps its place
                slot = (slot + 1) & mask;
            }
        }
    }

    /** The index of the first parameter named `name`, or -1. */
    int find(String const& name) const noexcept
    {
        if (name.isNull())
            return -1;
        int slot = startSlot(name);
        for (;;)
        {
            int const held = slots[slot];
            if (held < 0)
                return -1;
            if (component.getParameterName(held).equals(name))
                return held;
            slot = (slot + 1) & mask;
        }
    }

    ParameterNameIndex(ParameterNameIndex const&) = delete;
    ParameterNameIndex& operator=(ParameterNameIndex const&) = delete;

private:
    int startSlot(String const& name) const noexcept
    {
        unsigned int h = static_cast<unsigned int>(name.hashCode());
        h ^= h >> 16;
        h *= 0x45d9f3bu;
        h ^= h >> 16;
        return static_cast<int>(h & static_cast<unsigned int>(mask));
    }

    ParametricComponent const& component;
    Array<int> slots;
    int mask = 0;
};

} // namespace Tavrel
