#pragma once

#include "tavrel_core/containers/Uncopyable.h"

#include <atomic>
#include <cstdint>

namespace Tavrel
{

/** Base of shared objects whose last holder frees them.

    The count starts at 0; every holder that takes the object increments it and every holder that
    lets go decrements it. The holder whose decrement brings the count to zero calls
    onReferenceCountSetToZero() and then deletes the object through its virtual destructor
    (releaseReference() does both). An object made on the stack with count 0 and never handed to a
    holder is never counted and never deleted.

    The count is changed only with atomic read-modify-write operations, so holders on different
    threads may take and release the same object at the same time. */
template <typename T>
class ReferenceCountedObject : private Uncopyable
{
public:
    virtual ~ReferenceCountedObject() = default;

    /** Called by the holder that brings the count to zero, before the object is deleted. */
    virtual void onReferenceCountSetToZero() {}

    void incReferenceCount() noexcept { referenceCount.fetch_add(1, std::memory_order_relaxed); }

    /** Decrements the count; true when this call brought it to zero. */
    bool decReferenceCount() noexcept { return referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1; }

    /** Lets go of one reference and, when it was the last, runs the release: the hook, then the
        deleting destructor. Only for objects made with new. */
    void releaseReference() noexcept
    {
        if (decReferenceCount())
        {
            onReferenceCountSetToZero();
            delete this;
        }
    }

    std::int32_t getReferenceCount() const noexcept { return referenceCount.load(std::memory_order_acquire); }

protected:
    constexpr ReferenceCountedObject() noexcept : referenceCount(0) {}

    /** For objects that live for the whole process and must never reach zero (static buffers):
        they start with holders that never let go. */
    constexpr explicit ReferenceCountedObject(std::int32_t initialCount) noexcept : referenceCount(initialCount) {}

private:
    std::atomic<std::int32_t> referenceCount;
};

} // namespace Tavrel
