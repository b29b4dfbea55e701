#pragma once

namespace Tavrel
{

/** Ordering of elements for the array sort. Concrete comparators are stateless; the sort only
    calls `compare`, which must be a consistent order (zero against a copy of itself, opposite
    signs when the operands swap, transitive). */
template <typename T>
class AbstractComparator
{
public:
    virtual ~AbstractComparator() = default;

    /** Negative when a orders before b, zero when equivalent, positive when a orders after b. */
    virtual int compare(T const& a, T const& b) const = 0;

    virtual bool equals(T const& a, T const& b) const = 0;
};

} // namespace Tavrel
